#pragma once
// A clock for tests that wait on real sockets: each pause lasts a millisecond of real
// time but counts as the time asked for, so a 300-second wait ends within seconds while
// a helper thread still gets real time to answer.

#include <chrono>
#include <cstdint>
#include <thread>

#include "common/sys/process.h"
#include "torv-llm/chatgpt/runtime.h"

namespace torv::fakes {

class PacedClock : public chatgpt::Clock {
 public:
  std::int64_t wall_ns() const override { return sys::wall_ns(); }
  std::int64_t monotonic_ns() const override { return mono_; }
  void sleep_ms(std::int64_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    mono_ += ms * 1'000'000;
  }

 private:
  std::int64_t mono_ = 0;
};

}  // namespace torv::fakes
