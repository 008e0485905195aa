// A refresh whose request is slow keeps its lock, so no other process takes it for
// abandoned and sends the same refresh token a second time; a hostile token endpoint
// ends the refresh within its bounds and releases the lock.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "common/json/writer.h"
#include "common/sys/fs.h"
#include "common/sys/process.h"
#include "support/temp_dir.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_issuer.h"
#include "tests/fakes/hostile_server.h"
#include "torv-llm/chatgpt/issuer/token.h"

namespace torv::chatgpt {
namespace {

using namespace std::chrono_literals;

TEST(refresh_lock, a_hostile_token_endpoint_fails_the_refresh_within_its_bounds) {
  struct Case {
    fakes::HostileMode mode;
    std::string message;  // the start of the error's text
  } cases[] = {
      {fakes::HostileMode::EndlessBody, "Unexpected response: request or response body error"},
      {fakes::HostileMode::HugeLength, "Unexpected response: request or response body error"},
      {fakes::HostileMode::TrickleBody, "Unexpected response: request or response body error"},
      {fakes::HostileMode::HeldConnection, "Network error: error sending request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    fakes::FakeIssuer fake;
    fakes::HostileServer hostile(c.mode, 50);
    json::Value doc = json::Value::object();
    doc["issuer"] = fake.issuer();
    doc["authorization_endpoint"] = fake.url("/oauth/authorize");
    doc["token_endpoint"] = hostile.url("/oauth/token");
    doc["jwks_uri"] = fake.url("/jwks");
    fake.set_discovery_answer({200, json::write_compact(doc)});
    const support::TempDir temp("torv-refresh-lock");
    const std::string& dir = temp.path();
    ClientConfig config =
        make_client_config(fake.issuer(), "https://api.elsewhere.test/v1", {dir, dir, "default"});
    Credentials current;
    current.refresh_token = "rt-0";
    ASSERT_TRUE(save_credentials(dir, current));
    HttpTimeouts timeouts;
    timeouts.head_secs = 1;
    timeouts.body_secs = 1;
    auto client = make_curl_client(timeouts);
    auto start = std::chrono::steady_clock::now();
    auto got = refresh_credentials(config, dir, current, Runtime{client.get(), &system_clock()});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    ASSERT_FALSE(got);
    EXPECT_EQ(connector_error_text(got.error()).rfind(c.message, 0), 0u)
        << connector_error_text(got.error());
    EXPECT_FALSE(sys::exists(sys::join(dir, ".refresh.lock")));
    EXPECT_EQ(load_credentials(dir).value()->refresh_token, "rt-0");
  }
}

TEST(refresh_lock, a_slow_request_keeps_the_lock_of_its_live_holder) {
  fakes::FakeIssuer fake;
  fake.set_token_delay_ms(1500);
  const support::TempDir temp("torv-refresh-lock");
  const std::string& dir = temp.path();
  ASSERT_FALSE(dir.empty());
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
  auto refreshed =
      refresh_credentials(config, dir, current, Runtime{client.get(), &system_clock()});
  other.join();
  ASSERT_TRUE(refreshed) << connector_error_text(refreshed.error());
  EXPECT_FALSE(other_took_it);
  EXPECT_EQ(fake.token_requests(), 1);
  EXPECT_FALSE(sys::exists(lock));
}

}  // namespace
}  // namespace torv::chatgpt
