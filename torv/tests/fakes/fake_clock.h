#pragma once
// A clock for connector tests, so retry and lock tests never wait: the wall clock stands
// at the real time of its creation until a test moves it, the monotonic clock moves only
// when something sleeps on it, and every pause is recorded.

#include <cstdint>
#include <vector>

#include "common/sys/process.h"
#include "torv-llm/chatgpt/runtime.h"

namespace torv::fakes {

class FakeClock : public chatgpt::Clock {
 public:
  FakeClock() : wall_(sys::wall_ns()), mono_(0) {}

  std::int64_t wall_ns() const override { return wall_; }
  std::int64_t monotonic_ns() const override { return mono_; }
  void sleep_ms(std::int64_t ms) override {
    sleeps_.push_back(ms);
    mono_ += ms * 1000000;
  }

  // Returns every pause so far, in milliseconds.
  const std::vector<std::int64_t>& sleeps() const { return sleeps_; }
  // Moves the wall clock by `secs` seconds.
  void advance_wall_secs(std::int64_t secs) { wall_ += secs * 1000000000; }

 private:
  std::int64_t wall_;
  std::int64_t mono_;
  std::vector<std::int64_t> sleeps_;
};

}  // namespace torv::fakes
