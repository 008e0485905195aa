#pragma once
// The process itself, clocks, sleeping and child processes.

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"

namespace torv::sys {

// Returns this process's identifier.
std::uint32_t process_id();
// Returns wall-clock nanoseconds since the Unix epoch (negative before it).
std::int64_t wall_ns();
// Returns nanoseconds of a monotonic clock.
std::int64_t monotonic_ns();
// Sleeps for `ms` milliseconds.
void sleep_ms(std::int64_t ms);
// Starts `argv[0]` (searched on PATH, no shell) with `argv` and waits for it; returns
// its exit status, or an error text when it could not be started.
Result<int> run_and_wait(const std::vector<std::string>& argv);

}  // namespace torv::sys
