#pragma once
// A clock for tests that wait on real sockets: each pause lasts a millisecond (or what
// the test chooses) of real time but counts as the time asked for, so a 300-second wait ends within seconds while
// a helper thread still gets real time to answer.

#include <chrono>
#include <cstdint>
#include <thread>

#include "common/sys/process.h"
#include "torv-llm/chatgpt/runtime.h"

namespace torv::fakes {

class PacedClock : public chatgpt::Clock {
 public:
  // Makes each pause last `real_us` microseconds of real time.
  explicit PacedClock(std::int64_t real_us = 1000) : real_us_(real_us) {}

  std::int64_t wall_ns() const override { return sys::wall_ns(); }
  std::int64_t monotonic_ns() const override { return mono_; }
  void sleep_ms(std::int64_t ms) override {
    std::this_thread::sleep_for(std::chrono::microseconds(real_us_));
    mono_ += ms * 1'000'000;
  }

 private:
  std::int64_t real_us_;
  std::int64_t mono_ = 0;
};

}  // namespace torv::fakes
