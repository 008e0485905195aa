#pragma once
// The process itself, clocks, sleeping and child processes.

#include <cstdint>
#include <optional>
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

// A started child process. Destroying it reaps the child when it has exited and leaves
// a child that still runs alone, so that a long-lived program is neither waited for
// nor killed.
class ChildProcess {
 public:
  // Starts `argv[0]` (searched on PATH, no shell) with `argv`, inheriting the streams;
  // the signals this program changes start at their defaults in the child.
  static Result<ChildProcess> start(const std::vector<std::string>& argv);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Returns the exit status once the child has exited (128 + signal when killed by
  // one), or none while it still runs; never blocks.
  Result<std::optional<int>> try_wait();
  // Waits until the child exits and returns its exit status.
  Result<int> wait();

 private:
  explicit ChildProcess(int pid) : pid_(pid) {}
  void reap_if_exited();
  int pid_ = -1;  // -1 once reaped
  std::optional<int> status_;
};

// Returns the program that opens a URL in the user's browser on this platform.
const char* browser_opener_program();

}  // namespace torv::sys
