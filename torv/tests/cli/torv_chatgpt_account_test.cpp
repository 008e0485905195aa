// Runs `torv-chatgpt refresh` and `disconnect [--forget]` as processes against the fake
// issuer, from seeded credentials in a temporary store.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/json/reader.h"
#include "common/json/value.h"
#include "common/json/writer.h"
#include "common/sys/fs.h"
#include "common/sys/process.h"
#include "support/process.h"
#include "support/seeded_credentials.h"
#include "support/temp_dir.h"
#include "tests/fakes/fake_issuer.h"

namespace torv {
namespace {

using support::Child;
using support::Outcome;

// Starts torv-chatgpt with `env`, its output going to files in `scratch`.
Child start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
            const std::string& scratch) {
  // The scratch folder goes in the second option field, as the place for the child's output files.
  return support::start(TORV_CHATGPT_BIN, args, env, {"", scratch});
}

// Each test runs against a fresh store and a fake issuer. env() points HOME at scratch, the store
// at the temporary folder and the issuer at the fake.
class AccountCommands : public ::testing::Test {
 protected:
  torv::support::TempDir temp_{"torv-account"};

  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    scratch = temp_.path();
    store = scratch + "/store";
    ASSERT_TRUE(sys::make_dirs(store));
    // 3630 seconds is 60.5 minutes, which the refresh message shows as "60 min".
    fake.set_token_lifetime(3630, "openid offline_access chatgpt.tokens.use.direct");
  }

  std::map<std::string, std::string> env() const {
    return {{"HOME", scratch}, {"TORV_CHATGPT_DIR", store}, {"TORV_CHATGPT_ISSUER", fake.issuer()}};
  }

  // Every run made through this helper is also checked for leaked tokens.
  Outcome run(const std::vector<std::string>& args) {
    Outcome o = support::wait(start(args, env(), scratch));
    expect_no_tokens(o);
    return o;
  }

  // Tokens are secrets: no output of the program may show one.
  static void expect_no_tokens(const Outcome& o) {
    // "rt-" and "at-" begin the fake refresh and access tokens. "eyJ" begins the base64 form of
    // any JSON object, so it catches an ID token.
    for (const char* token : {"rt-", "at-", "eyJ"}) {
      EXPECT_EQ(o.out.find(token), std::string::npos) << o.out;
      EXPECT_EQ(o.err.find(token), std::string::npos) << o.err;
    }
  }

  // Stores credentials of the default profile with `left` seconds of access token.
  void seed_credentials(std::int64_t left) {
    ASSERT_TRUE(support::write_seeded_credentials(credentials_path(), fake.issuer(),
                                                  {"openid", "offline_access"}, left));
  }

  std::string credentials_path() const { return store + "/credentials.json"; }

  // Returns one field of the stored credentials, or "" when there are none.
  std::string stored_field(const std::string& key) const {
    auto text = sys::read_file(credentials_path());
    // A missing file, text that does not parse and a field that is absent or not a string all give
    // "".
    if (!text) return "";
    auto doc = json::parse(*text);
    return doc && (*doc)[key].is_string() ? (*doc)[key].get<std::string>() : "";
  }

  fakes::FakeIssuer fake;
  std::string scratch, store;
};

// Without credentials the command fails before the issuer is contacted at all.
TEST_F(AccountCommands, refresh_without_credentials) {
  Outcome o = run({"refresh"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "error: Not connected.\n");
  EXPECT_EQ(fake.discovery_requests(), 0);
}

// The seeded token still has an hour left, yet refresh asks for new tokens anyway. The seeded at-0
// becomes at-1 with refresh token rt-1, and the lock file is gone afterwards.
TEST_F(AccountCommands, refresh_with_a_valid_token_refreshes_all_the_same) {
  seed_credentials(3600);
  Outcome o = run({"refresh"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Refreshed; access token valid for 60 min.\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(fake.token_requests(), 1);
  EXPECT_EQ(stored_field("refresh_token"), "rt-1");
  EXPECT_EQ(stored_field("access_token"), "at-1");
  EXPECT_FALSE(sys::exists(store + "/.refresh.lock"));
}

// When the discovery document names another issuer, the refresh fails and the stored at-0 stays.
// When the issuer answers invalid_grant, the session counts as ended and the credentials file is
// deleted.
TEST_F(AccountCommands, refresh_failures) {
  seed_credentials(0);
  fake.set_document_issuer("https://other.example");
  Outcome mismatch = run({"refresh"});
  EXPECT_EQ(mismatch.status, 1);
  EXPECT_EQ(mismatch.err,
            "error: Network error: discovery issuer https://other.example does not match " +
                fake.issuer() + "\n");
  EXPECT_EQ(stored_field("access_token"), "at-0");

  fake.set_document_issuer(fake.issuer());
  fake.push_token_answer({400, "{\"error\": \"invalid_grant\"}"});
  Outcome ended = run({"refresh"});
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(ended.err,
            "error: Not connected: the ChatGPT session ended (invalid_grant). Sign in with `torv "
            "connect`.\n");
  EXPECT_FALSE(sys::exists(credentials_path()));
}

TEST_F(AccountCommands, refresh_takes_over_an_abandoned_lock) {
  seed_credentials(0);
  std::string lock = store + "/.refresh.lock";
  ASSERT_TRUE(sys::write_file(lock, ""));
  // The lock's modification time is set 120 seconds back (120'000'000'000 ns), and the run must
  // take the lock over, refresh and remove it.
  ASSERT_TRUE(sys::set_modified_ns(lock, sys::wall_ns() - 120'000'000'000));
  Outcome o = run({"refresh"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_FALSE(sys::exists(lock));
}

TEST_F(AccountCommands, two_processes_refresh_once) {
  seed_credentials(0);
  // Both runs print the refreshed message, yet only one token request is made. rt-1 shows that the
  // refresh token rotated just once, so the second run used the first run's result.
  fake.set_token_delay_ms(1500);  // the first holds the lock while the second starts
  Child first = start({"refresh"}, env(), scratch);
  Child second = start({"refresh"}, env(), scratch);
  Outcome a = support::wait(first), b = support::wait(second);
  for (const Outcome* o : {&a, &b}) {
    expect_no_tokens(*o);
    EXPECT_EQ(o->status, 0) << o->err;
    EXPECT_EQ(o->out, "Refreshed; access token valid for 60 min.\n");
  }
  EXPECT_EQ(fake.token_requests(), 1);
  EXPECT_EQ(stored_field("refresh_token"), "rt-1");
}

// Three cases run in turn: no session, a revocation the issuer confirms, and one it refuses with
// 400. The refused case still deletes the local tokens and exits with 0.
TEST_F(AccountCommands, disconnect_outcomes) {
  Outcome none = run({"disconnect"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "No active ChatGPT session on this device.\n");
  EXPECT_EQ(fake.discovery_requests(), 0);

  seed_credentials(3600);
  Outcome revoked = run({"disconnect"});
  EXPECT_EQ(revoked.status, 0) << revoked.err;
  EXPECT_EQ(
      revoked.out,
      "Disconnected. OpenAI confirmed the session was revoked and local tokens were deleted.\n");
  EXPECT_FALSE(sys::exists(credentials_path()));

  seed_credentials(3600);
  fake.push_revocation_status(400);
  Outcome refused = run({"disconnect"});
  EXPECT_EQ(refused.status, 0);
  EXPECT_EQ(refused.out,
            "Local tokens were deleted, but OpenAI did not confirm revocation.\n"
            "To be sure, remove TORV under ChatGPT Settings > Connected apps.\n");
  EXPECT_FALSE(sys::exists(credentials_path()));
}

TEST_F(AccountCommands, disconnect_retries_a_temporary_failure) {
  seed_credentials(3600);
  // A 503 is retried. Two revocation requests and the confirmed message show that the second
  // attempt succeeded.
  fake.push_revocation_status(503);
  Outcome o = run({"disconnect"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(
      o.out,
      "Disconnected. OpenAI confirmed the session was revoked and local tokens were deleted.\n");
  EXPECT_EQ(fake.revocation_requests(), 2);
}

TEST_F(AccountCommands, disconnect_forget_clears_the_registration) {
  // After --forget, host.json keeps ext_agent_host_id, sets client_id, subject and email to null
  // and plan_welcome_shown to false. It is rewritten with two-space indentation in the same key
  // order.
  ASSERT_TRUE(
      sys::write_file(store + "/host.json",
                      "{\"ext_agent_host_id\": \"urn:uuid:keep\", \"client_id\": \"client-1\", "
                      "\"subject\": \"user-1\", \"email\": \"a@example.com\", "
                      "\"plan_welcome_shown\": true}"));
  seed_credentials(3600);
  Outcome o = run({"--profile", "default", "disconnect", "--forget"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(sys::read_file(store + "/host.json").value(),
            "{\n  \"ext_agent_host_id\": \"urn:uuid:keep\",\n  \"client_id\": null,\n"
            "  \"subject\": null,\n  \"email\": null,\n  \"plan_welcome_shown\": false\n}");
  EXPECT_FALSE(sys::exists(credentials_path()));
}

}  // namespace
}  // namespace torv
