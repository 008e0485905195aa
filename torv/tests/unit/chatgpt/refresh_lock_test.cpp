// A refresh whose request is slow keeps its lock, so no other process takes it for
// abandoned and sends the same refresh token a second time.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "common/sys/fs.h"
#include "common/sys/process.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_issuer.h"
#include "torv-llm/chatgpt/token.h"

namespace torv::chatgpt {
namespace {

using namespace std::chrono_literals;

TEST(refresh_lock, a_slow_request_keeps_the_lock_of_its_live_holder) {
  fakes::FakeIssuer fake;
  fake.set_token_delay_ms(1500);
  char pattern[] = "/tmp/torv-refresh-lock-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  ClientConfig config =
      make_client_config(fake.issuer(), "https://api.elsewhere.test/v1", {dir, dir, "default"});
  Credentials current;
  current.issuer = fake.issuer();
  current.client_id = "client-1";
  current.refresh_token = "rt-0";
  current.token_type = "Bearer";
  current.expires_at = static_cast<std::int64_t>(now_secs()) + 10;
  ASSERT_TRUE(save_credentials(dir, current));

  HttpTimeouts timeouts;
  timeouts.wait_call_ms = 50;  // the production interval is seconds; the rule is the same
  auto client = make_curl_client(timeouts);
  const std::string lock = sys::join(dir, ".refresh.lock");
  bool other_took_it = false;
  std::thread other([&] {
    for (int i = 0; i < 200 && !sys::exists(lock); ++i) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(300ms);  // the token request is under way now
    // As if the holder had waited two minutes for its answer.
    (void)sys::set_modified_ns(lock, sys::wall_ns() - 120'000'000'000);
    std::this_thread::sleep_for(300ms);
    fakes::FakeClock clock;  // its lock deadline passes without real waiting
    auto taken = acquire_refresh_lock(dir, Runtime{client.get(), &clock});
    other_took_it = taken.has_value();
  });
  auto refreshed = refresh_credentials(config, dir, current, Runtime{client.get(), &system_clock()});
  other.join();
  ASSERT_TRUE(refreshed) << connector_error_text(refreshed.error());
  EXPECT_FALSE(other_took_it);
  EXPECT_EQ(fake.token_requests(), 1);
  EXPECT_FALSE(sys::exists(lock));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace torv::chatgpt
