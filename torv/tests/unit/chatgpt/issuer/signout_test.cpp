// Sign-out against the fake issuer: revocation with its retry schedule (on a fake
// sleeper), deletion of the tokens in every case, and `forget`.

#include "torv-llm/chatgpt/issuer/signout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "common/sys/fs.h"
#include "support/temp_dir.h"
#include "tests/fakes/failing_http.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_issuer.h"
#include "torv-llm/chatgpt/store/store.h"
#include "unit/chatgpt/store/sample_credentials.h"

namespace torv::chatgpt {
namespace {

// Each test gets its own temporary folder, which serves as both the root and the "default" profile
// folder. The fake issuer and the fake clock are wired into `runtime`, so the retry sleeps of a
// sign-out are recorded rather than waited out.
class SignOutTest : public ::testing::Test {
 protected:
  torv::support::TempDir temp_{"torv-signout"};

  void SetUp() override {
    // An empty path means the temporary folder could not be made, and every later path would then
    // point at the working directory.
    ASSERT_FALSE(temp_.path().empty());
    root = temp_.path();
    // Root and profile folder are one directory here, so `host.json`, `credentials.json` and the
    // lock file all sit directly in `root`, as the tests check.
    store = StoreHandle{root, root, "default"};
    // `config` only gets its real value here, built against the fake issuer, which exists by the
    // time `SetUp` runs.
    config = make_client_config(fake.issuer(), std::string(DEFAULT_API_BASE), store);
    // Only the clock is set. `confirmed_revocation` relies on it to show that a first-time success
    // sleeps not at all.
    runtime.clock = &clock;
  }

  // With `std::nullopt` the saved credentials carry no refresh token. Sign-out still counts that
  // as a session but has nothing to revoke.
  void seed(std::optional<std::string> refresh = "rt-0") {
    Credentials c = testing_chatgpt::sample_credentials(fake.issuer());
    c.refresh_token = std::move(refresh);
    ASSERT_TRUE(save_credentials(store.dir, c));
  }

  // Expects the load itself to succeed and reports only whether a credentials file was there to
  // read.
  bool has_credentials() const { return load_credentials(store.dir).value().has_value(); }

  // Uses the fixture's runtime unless another is given. A failed sign-out is recorded as a test
  // failure and yields a default outcome, so the caller's checks still run.
  DisconnectOutcome sign_out_ok(bool forget = false, const Runtime* with = nullptr) {
    auto got = sign_out(config, store, forget, with ? *with : runtime);
    EXPECT_TRUE(got) << (got ? "" : got.error());
    return got ? *got : DisconnectOutcome{};
  }

  fakes::FakeIssuer fake;
  fakes::FakeClock clock;
  Runtime runtime;
  std::string root;
  StoreHandle store;
  ClientConfig config = make_client_config("", "", {});
};

// With nothing seeded, sign-out neither asks for discovery nor creates `host.json` or the lock
// file.
TEST_F(SignOutTest, without_credentials_nothing_is_sent) {
  DisconnectOutcome out = sign_out_ok();
  EXPECT_FALSE(out.had_session);
  EXPECT_FALSE(out.revoked);
  EXPECT_EQ(fake.discovery_requests(), 0);
  EXPECT_FALSE(sys::exists(sys::join(root, "host.json")));
  EXPECT_FALSE(sys::exists(sys::join(root, ".refresh.lock")));
}

TEST_F(SignOutTest, confirmed_revocation) {
  seed();
  DisconnectOutcome out = sign_out_ok();
  EXPECT_TRUE(out.had_session);
  EXPECT_TRUE(out.revoked);
  // The revocation is a form body carrying the refresh token, its type hint and the stored client
  // id.
  EXPECT_EQ(
      fake.revocation_bodies(),
      std::vector<std::string>{"token=rt-0&token_type_hint=refresh_token&client_id=client-1"});
  EXPECT_FALSE(has_credentials());
  EXPECT_TRUE(clock.sleeps().empty());
  EXPECT_FALSE(sys::exists(sys::join(root, ".refresh.lock")));
}

// Each status answers one attempt. After a 5xx the sleep doubles from 1000 ms, even after the
// third and last attempt, so three 503s give 1000, 2000 and 4000. Any other status, redirects
// included, ends revocation at once. In every case the credentials are deleted.
TEST_F(SignOutTest, revocation_schedule) {
  struct Case {
    std::string name;
    std::vector<int> statuses;
    int requests;
    std::vector<std::int64_t> sleeps;
    bool revoked;
  } cases[] = {
      {"refused at once", {400}, 1, {}, false},
      {"a redirect, refused as well", {302}, 1, {}, false},
      {"three 503s", {503, 503, 503}, 3, {1000, 2000, 4000}, false},
      {"503 then 200", {503, 200}, 2, {1000}, true},
      {"500, 502 then 401", {500, 502, 401}, 3, {1000, 2000}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh issuer and clock per case keep request counts and sleeps from carrying over.
    // `config` is pointed at the new issuer.
    fakes::FakeIssuer local;
    fakes::FakeClock local_clock;
    config.issuer = local.issuer();
    for (int status : c.statuses) local.push_revocation_status(status);
    seed();
    // Real HTTP with the case's fake clock, so only the sleeps are simulated.
    Runtime paced{&default_http_client(), &local_clock};
    DisconnectOutcome out = sign_out_ok(false, &paced);
    EXPECT_EQ(local.revocation_requests(), c.requests);
    EXPECT_EQ(local_clock.sleeps(), c.sleeps);
    EXPECT_EQ(out.revoked, c.revoked);
    EXPECT_TRUE(out.had_session);
    EXPECT_FALSE(has_credentials());
  }
}

TEST_F(SignOutTest, unanswered_attempt_is_retried_after_one_delay) {
  seed();
  // Request 0 is discovery and request 1 is the first revocation, which is dropped. The count of 3
  // is discovery, the dropped attempt and the retry. The issuer sees only the retry, preceded by
  // one 1000 ms sleep.
  fakes::FailingHttp drop_first_revocation(default_http_client(), {1});  // 0 is discovery
  Runtime dropping{&drop_first_revocation, &clock};
  DisconnectOutcome out = sign_out_ok(false, &dropping);
  EXPECT_TRUE(out.revoked);
  EXPECT_EQ(drop_first_revocation.count(), 3);
  EXPECT_EQ(fake.revocation_requests(), 1);
  EXPECT_EQ(clock.sleeps(), std::vector<std::int64_t>{1000});
}

// In all three cases discovery is asked once, even when there is no refresh token. Nothing is
// revoked, and the credentials are still deleted.
TEST_F(SignOutTest, no_revocation_without_token_endpoint_or_discovery) {
  struct Case {
    std::string name;
    std::function<void(fakes::FakeIssuer&)> script;
    std::optional<std::string> refresh;
  } cases[] = {
      {"no refresh token", [](fakes::FakeIssuer&) {}, std::nullopt},
      {"no revocation endpoint", [](fakes::FakeIssuer& f) { f.drop_revocation_endpoint(); },
       "rt-0"},
      {"discovery fails",
       [](fakes::FakeIssuer& f) {
         f.set_discovery_answer({500, ""});
       },
       "rt-0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakeIssuer local;
    config.issuer = local.issuer();
    c.script(local);
    seed(c.refresh);
    DisconnectOutcome out = sign_out_ok();
    EXPECT_TRUE(out.had_session);
    EXPECT_FALSE(out.revoked);
    EXPECT_EQ(local.discovery_requests(), 1);
    EXPECT_EQ(local.revocation_requests(), 0);
    EXPECT_FALSE(has_credentials());
  }
}

// Forgetting keeps `ext_agent_host_id` but clears `client_id`, `subject` and `email`, and resets
// `plan_welcome_shown`.
TEST_F(SignOutTest, forget_clears_the_registration_and_keeps_the_host_id) {
  HostRecord host{"urn:uuid:keep-me", std::string("client-1"), std::string("user-1"),
                  std::string("a@example.com"), true};
  ASSERT_TRUE(save_host(store.dir, host));
  seed();
  sign_out_ok(true);
  auto after = load_host(store.dir).value();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->ext_agent_host_id, "urn:uuid:keep-me");
  EXPECT_FALSE(after->client_id || after->subject || after->email);
  EXPECT_FALSE(after->plan_welcome_shown);

  // The work profile has no credentials, so `had_session` is false. Yet `load_host` for its folder
  // still yields the id kept in `root`.
  StoreHandle fresh{root, sys::join(root, "profiles/work"), "work"};
  auto out = sign_out(config, fresh, true, runtime);
  ASSERT_TRUE(out) << out.error();
  EXPECT_FALSE(out->had_session);
  EXPECT_EQ(load_host(fresh.dir).value()->ext_agent_host_id, "urn:uuid:keep-me");
}

TEST_F(SignOutTest, store_failures_end_the_sign_out) {
  // A lone `{` cannot be parsed. The error starts with the file's path, no discovery follows, and
  // the file is left in place.
  ASSERT_TRUE(sys::write_file(sys::join(root, "credentials.json"), "{"));
  auto unreadable = sign_out(config, store, false, runtime);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(
      unreadable.error().rfind(sys::join(root, "credentials.json") + ": EOF while parsing", 0), 0u)
      << unreadable.error();
  EXPECT_EQ(fake.discovery_requests(), 0);
  EXPECT_TRUE(sys::exists(sys::join(root, "credentials.json")));
}

TEST_F(SignOutTest, waits_for_a_refresh_in_another_process) {
  seed();
  std::string lock = sys::join(root, ".refresh.lock");
  // The lock file was just written, so it counts as held by a live process. The wait for it runs
  // out on the fake clock, and the credentials and issuer are left untouched.
  ASSERT_TRUE(sys::write_file(lock, "another process"));
  auto got = sign_out(config, store, false, runtime);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "another TORV process is refreshing this ChatGPT connection; try again");
  EXPECT_TRUE(has_credentials());
  EXPECT_EQ(fake.discovery_requests(), 0);
}

}  // namespace
}  // namespace torv::chatgpt
