#pragma once
// The seams of the issuer operations: the HTTP client, the clocks and the pause.
// Production code uses the defaults; tests pass fakes so no test waits for real.

#include <cstdint>

#include "torv-llm/chatgpt/transport/http.h"

namespace torv::chatgpt {

// The clocks and the pause that lock deadlines, token times and retries use.
class Clock {
 public:
  virtual ~Clock() = default;
  // Returns wall-clock nanoseconds since the Unix epoch.
  virtual std::int64_t wall_ns() const = 0;
  // Returns nanoseconds of a monotonic clock.
  virtual std::int64_t monotonic_ns() const = 0;
  // Pauses for `ms` milliseconds.
  virtual void sleep_ms(std::int64_t ms) = 0;
  // Returns whole seconds since the Unix epoch, 0 before it.
  std::uint64_t now_secs() const;
};

// Returns the system's clocks and sleep.
Clock& system_clock();

// What an issuer operation talks to and waits with.
struct Runtime {
  const HttpClient* http = &default_http_client();
  Clock* clock = &system_clock();
};

}  // namespace torv::chatgpt
