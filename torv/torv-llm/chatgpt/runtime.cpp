/*
 * Supplies the production Clock, one shared static instance over the sys clock and sleep
 * functions, which Runtime uses by default.
 */
#include "torv-llm/chatgpt/runtime.h"

#include "common/sys/process.h"
#include "torv-llm/chatgpt/store/store.h"

namespace torv::chatgpt {

namespace {

class SystemClock : public Clock {
 public:
  std::int64_t wall_ns() const override { return sys::wall_ns(); }
  std::int64_t monotonic_ns() const override { return sys::monotonic_ns(); }
  void sleep_ms(std::int64_t ms) override { sys::sleep_ms(ms); }
};

}  // namespace

std::uint64_t Clock::now_secs() const { return secs_from_wall_ns(wall_ns()); }

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace torv::chatgpt
