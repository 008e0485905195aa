// Token answers, token use and refresh under the lock, against the fake issuer with a
// fake clock (so lock waits take no time).

#include "torv-llm/chatgpt/issuer/token.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "common/sys/fs.h"
#include "support/temp_dir.h"
#include "tests/fakes/failing_http.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_issuer.h"
#include "torv-llm/chatgpt/issuer/token_messages.h"
#include "unit/chatgpt/store/sample_credentials.h"

namespace torv::chatgpt {
namespace {

// The text of the lock-busy error. Refresh failures show it after "Unexpected response: ".
constexpr const char* kBusy =
    "another TORV process is refreshing this ChatGPT connection; try again";

// Runs a hook before each request, then sends it with the real client.
class HookHttp : public HttpClient {
 public:
  // The hook also runs for the discovery request, so it fires before the token request is ever
  // sent.
  explicit HookHttp(std::function<void(const HttpRequest&)> hook) : hook_(std::move(hook)) {}
  Result<HttpResponse, HttpError> send(const HttpRequest& request) const override {
    hook_(request);
    return default_http_client().send(request);
  }

 private:
  std::function<void(const HttpRequest&)> hook_;
};

// Same layout as the sign-out fixture: one temporary folder as root and profile, and a fake clock
// through which lock waits are counted, not waited.
class TokenTest : public ::testing::Test {
 protected:
  torv::support::TempDir temp_{"torv-token"};

  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    dir = temp_.path();
    config = make_client_config(fake.issuer(), "https://api.elsewhere.test/v1",
                                StoreHandle{dir, dir, "default"});
    runtime.clock = &clock;
  }

  // Whole seconds of the fake clock, the unit that `saved_at` and `expires_at` use.
  std::int64_t now() const { return static_cast<std::int64_t>(clock.now_secs()); }
  std::string lock_path() const { return sys::join(dir, ".refresh.lock"); }

  // Stores credentials whose access token has `left` seconds to live.
  Credentials seed(std::int64_t left, std::optional<std::string> refresh = "rt-0") {
    Credentials c = testing_chatgpt::sample_credentials(fake.issuer());
    c.refresh_token = std::move(refresh);
    c.scopes = {"openid"};
    // `saved_at` lies 100 seconds back, so a refresh that stores new tokens visibly moves it to
    // `now()`.
    c.saved_at = now() - 100;
    c.expires_at = now() + left;
    EXPECT_TRUE(save_credentials(dir, c));
    return c;
  }

  std::optional<Credentials> stored() const { return load_credentials(dir).value(); }

  // Leaves a lock file of another process, last written `age` seconds before now.
  void foreign_lock(std::int64_t age) {
    ASSERT_TRUE(sys::write_file(lock_path(), "someone else"));
    // The lock's age is judged against the fake clock's wall time. A negative `age` puts the
    // modification time ahead of it.
    ASSERT_TRUE(sys::set_modified_ns(lock_path(), clock.wall_ns() - age * 1'000'000'000));
  }

  fakes::FakeIssuer fake;
  fakes::FakeClock clock;
  Runtime runtime;
  std::string dir;
  ClientConfig config = make_client_config("", "", {});
};

TEST(token_messages, readers) {
  // Only `access_token` is required. `token_type` defaults to "Bearer" and `expires_in` to 3600.
  auto minimal = parse_token_response_text(" {\"access_token\": \"a\"} ");
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_EQ(minimal->token_type, "Bearer");
  EXPECT_EQ(minimal->expires_in, 3600);
  EXPECT_FALSE(minimal->refresh_token || minimal->id_token || minimal->scope);
  // A JSON null `refresh_token` counts as absent, while a null `token_type` is an error, as the
  // first case below shows.
  auto null_refresh =
      parse_token_response_text("{\"access_token\": \"a\", \"refresh_token\": null}");
  ASSERT_TRUE(null_refresh);
  EXPECT_FALSE(null_refresh->refresh_token);

  struct Case {
    std::string text, want;
  } token_errors[] = {
      {"{\"access_token\": \"a\", \"token_type\": null}",
       "invalid type: null, expected a string at line 1 column 40"},
      {"{\"refresh_token\": \"r\", \"expires_in\": 5}",
       "missing field `access_token` at line 1 column 39"},
      {"{\"access_token\": \"a\", \"expires_in\": 1.5}",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 39"},
      {"{\"access_token\": \"a\"} x", "trailing characters at line 1 column 23"},
  };
  for (const auto& c : token_errors) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_token_response_text(c.text).error(), c.want);
  }

  // Unknown fields are ignored and a missing `error` becomes the empty string, but a duplicated
  // key is rejected.
  auto description_only =
      parse_oauth_error_text("{\"error_description\": \"d\", \"extra\": {\"x\": 1}}");
  ASSERT_TRUE(description_only);
  EXPECT_EQ(description_only->error, "");
  EXPECT_EQ(description_only->error_description.value_or(""), "d");
  EXPECT_EQ(parse_oauth_error_text("{\"error\": \"a\", \"error\": \"b\"}").error(),
            "duplicate field `error` at line 1 column 22");
}

TEST(token, session_ended_codes_and_scope_splitting) {
  for (const char* code :
       {"invalid_grant", "token_expired", "invalid_refresh_token", "refresh_token_expired",
        "refresh_token_reused", "refresh_token_invalidated"}) {
    // Matching is exact. Case and surrounding spaces matter, as the list below shows.
    EXPECT_TRUE(is_session_ended_code(code)) << code;
  }
  for (const char* code :
       {"", "Invalid_grant", " invalid_grant", "invalid_grant ", "invalid_client"}) {
    EXPECT_FALSE(is_session_ended_code(code)) << code;
  }
  // Any whitespace separates scopes, including tab, newline and U+2003. An empty string yields no
  // scopes.
  EXPECT_EQ(split_scopes("  openid\tprofile\n\u2003email  "),
            (std::vector<std::string>{"openid", "profile", "email"}));
  EXPECT_TRUE(split_scopes("").empty());
}

TEST_F(TokenTest, fresh_credentials_uses_stored_tokens_with_300_seconds_left) {
  // Without stored credentials the error is `NotConnected`, before any request.
  EXPECT_EQ(fresh_credentials(config, runtime).error().kind(), ConnectorError::Kind::NotConnected);
  EXPECT_EQ(connector_error_text(fresh_credentials(config, runtime).error()),
            "Not connected: no ChatGPT connection on this device. Sign in with `torv connect`.");
  // The boundary is 300 seconds. With 300 left the stored tokens are used untouched; with 299 one
  // refresh is made.
  seed(300);
  auto kept = fresh_credentials(config, runtime);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->access_token, "at-0");
  EXPECT_EQ(fake.discovery_requests() + fake.token_requests(), 0);
  seed(299);
  auto renewed = fresh_credentials(config, runtime);
  ASSERT_TRUE(renewed) << connector_error_text(renewed.error());
  EXPECT_EQ(renewed->access_token, "at-1");
  EXPECT_EQ(fake.token_requests(), 1);
}

TEST_F(TokenTest, refresh_sends_the_grant_and_stores_the_rotated_tokens) {
  Credentials current = seed(3600);
  auto got = refresh_credentials(config, dir, current, runtime);
  ASSERT_TRUE(got) << connector_error_text(got.error());
  ASSERT_EQ(fake.token_bodies().size(), 1u);
  // The resource sent is the fixed API address, not the `api.elsewhere.test` base given to
  // `config`.
  EXPECT_EQ(fake.token_bodies()[0],
            "grant_type=refresh_token&client_id=client-1&refresh_token=rt-0"
            "&resource=https%3A%2F%2Fapi.openai.com%2Fv1");
  EXPECT_EQ(got->access_token, "at-1");
  EXPECT_EQ(got->refresh_token.value_or(""), "rt-1");
  EXPECT_NE(got->id_token, "old-id");
  EXPECT_EQ(got->scopes, (std::vector<std::string>{"openid", "profile", "email", "offline_access",
                                                   "chatgpt.tokens.use.direct"}));
  // The new `saved_at` and `expires_at` come from the fake clock plus the answer's lifetime, 3600
  // here. The subject and host id are carried over.
  EXPECT_EQ(got->saved_at, now());
  EXPECT_EQ(got->expires_at, now() + 3600);
  EXPECT_EQ(got->subject, "user-1");
  EXPECT_EQ(got->ext_agent_host_id, current.ext_agent_host_id);
  auto on_disk = stored();
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(on_disk->access_token, "at-1");
  EXPECT_FALSE(sys::exists(lock_path()));
}

TEST_F(TokenTest, answer_without_optional_fields_keeps_stored_ones) {
  Credentials current = seed(0);
  // Fields the answer leaves out keep their stored values, and the lifetime becomes `now() + 120`.
  fake.push_token_answer({200, "{\"access_token\": \"new\", \"expires_in\": 120}"});
  auto kept = refresh_credentials(config, dir, current, runtime);
  ASSERT_TRUE(kept) << connector_error_text(kept.error());
  EXPECT_EQ(kept->refresh_token.value_or(""), "rt-0");
  EXPECT_EQ(kept->id_token, "old-id");
  EXPECT_EQ(kept->scopes, std::vector<std::string>{"openid"});
  EXPECT_EQ(kept->expires_at, now() + 120);

  // An empty but present `scope` replaces the stored scopes with none.
  fake.push_token_answer({200, "{\"access_token\": \"newer\", \"scope\": \"\"}"});
  auto emptied = refresh_credentials(config, dir, *kept, runtime);
  ASSERT_TRUE(emptied);
  EXPECT_TRUE(emptied->scopes.empty());
}

// Under the lock the stored credentials are read again. Because they differ from `current` and
// have 301 seconds left, they are returned without discovery or a token request.
TEST_F(TokenTest, another_processes_fresh_result_is_taken_without_a_request) {
  Credentials current = seed(0);
  Credentials rotated = current;
  rotated.refresh_token = "rt-9";
  rotated.access_token = "at-9";
  rotated.expires_at = now() + 301;
  ASSERT_TRUE(save_credentials(dir, rotated));
  auto taken = refresh_credentials(config, dir, current, runtime);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->access_token, "at-9");
  EXPECT_EQ(fake.discovery_requests() + fake.token_requests(), 0);

  // At exactly 300 seconds the stored credentials are refreshed, and with their own `rt-9`, not
  // the caller's `rt-0`.
  rotated.expires_at = now() + 300;  // too short: refreshed again, with the stored token
  ASSERT_TRUE(save_credentials(dir, rotated));
  fake.set_refresh_token("rt-9");
  auto renewed = refresh_credentials(config, dir, current, runtime);
  ASSERT_TRUE(renewed) << connector_error_text(renewed.error());
  ASSERT_EQ(fake.token_bodies().size(), 1u);
  EXPECT_NE(fake.token_bodies()[0].find("refresh_token=rt-9&"), std::string::npos);
}

// A session-ended code deletes the credentials whatever the status, 400 or 503. Every other
// failure keeps them, and no case leaves the lock file behind.
TEST_F(TokenTest, rejected_refresh_answers) {
  struct Case {
    std::string name;
    fakes::FakeAnswer answer;
    std::string want;
    bool deleted;
  } cases[] = {
      {"400 invalid_grant",
       {400, "{\"error\": \"invalid_grant\"}"},
       "Not connected: the ChatGPT session ended (invalid_grant). Sign in with `torv connect`.",
       true},
      {"503 invalid_grant",
       {503, "{\"error\": \"invalid_grant\"}"},
       "Not connected: the ChatGPT session ended (invalid_grant). Sign in with `torv connect`.",
       true},
      {"503 unreadable",
       {503, "<html>"},
       "ChatGPT is temporarily unavailable (refresh_503). Try again shortly.",
       false},
      {"400 unreadable",
       {400, ""},
       "Unexpected response: refresh failed (400 Bad Request): ",
       false},
      {"invalid_client",
       {401, "{\"error\": \"invalid_client\"}"},
       "Connector configuration problem (invalid_client): ",
       false},
      {"invalid_client described",
       {400, "{\"error\": \"invalid_client\", \"error_description\": \"gone\"}"},
       "Connector configuration problem (invalid_client): gone",
       false},
      {"unknown status",
       {499, "{\"error\": \"odd\"}"},
       "Unexpected response: refresh failed (499 <unknown status code>): odd",
       false},
      {"redirect", {302, ""}, "Unexpected response: redirect not followed: 302", false},
      {"unreadable token answer",
       {200, "{\"token_type\": \"Bearer\"}"},
       "Unexpected response: error decoding response body",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reseeded per case, since a session-ended case deletes the credentials.
    Credentials current = seed(0);
    fake.push_token_answer(c.answer);
    auto got = refresh_credentials(config, dir, current, runtime);
    ASSERT_FALSE(got);
    EXPECT_EQ(connector_error_text(got.error()), c.want);
    auto left = stored();
    EXPECT_EQ(!left.has_value(), c.deleted);
    if (left) {
      EXPECT_EQ(left->access_token, "at-0");
    }
    EXPECT_FALSE(sys::exists(lock_path()));
  }
}

TEST_F(TokenTest, failures_before_the_token_request) {
  Credentials no_refresh = seed(0, std::nullopt);
  // No refresh token fails before discovery is even asked.
  auto none = refresh_credentials(config, dir, no_refresh, runtime);
  EXPECT_EQ(
      connector_error_text(none.error()),
      "Not connected: no refresh token (offline_access not granted). Sign in with `torv connect`.");
  EXPECT_EQ(fake.discovery_requests(), 0);

  Credentials current = seed(0);
  fake.set_document_issuer("https://other.example");
  auto mismatch = refresh_credentials(config, dir, current, runtime);
  EXPECT_EQ(connector_error_text(mismatch.error()),
            "Network error: discovery issuer https://other.example does not match " +
                fake.issuer());
  fake.set_document_issuer(fake.issuer());

  // Index 0 is discovery, so index 1 drops the token request itself. The stored tokens survive the
  // network error.
  fakes::FailingHttp drop_token_request(default_http_client(), {1});
  Runtime dropping{&drop_token_request, &clock};
  auto unanswered = refresh_credentials(config, dir, current, dropping);
  EXPECT_EQ(connector_error_text(unanswered.error()),
            "Network error: error sending request for url (" + fake.url("/oauth/token") + ")");
  EXPECT_EQ(stored()->access_token, "at-0");
}

TEST_F(TokenTest, vanished_profile_folder_is_made_again_and_reported_removed) {
  Credentials current = seed(0);
  std::string gone = sys::join(dir, "profiles/work");
  // A profile folder that no longer exists is made again, and the refresh reports the connection
  // as removed.
  auto got = refresh_credentials(config, gone, current, runtime);
  EXPECT_EQ(connector_error_text(got.error()),
            "Not connected: the ChatGPT connection was removed. Sign in with `torv connect`.");
  EXPECT_TRUE(sys::is_dir(gone));
}

TEST_F(TokenTest, lock_file_is_owner_only_marked_and_removed) {
  auto lock = acquire_refresh_lock(dir, runtime);
  ASSERT_TRUE(lock);
  struct stat st {};
  ASSERT_EQ(::stat(lock_path().c_str(), &st), 0);
  // Only the owner may read or write the lock. Its content begins with a fixed mark, and
  // `keep_fresh` succeeds while the file is still this lock's own.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(sys::read_file(lock_path()).value().rfind("torv refresh lock ", 0), 0u);
  EXPECT_TRUE(lock->keep_fresh());
  release_refresh_lock(std::move(lock).value());
  EXPECT_FALSE(sys::exists(lock_path()));
}

TEST_F(TokenTest, a_lock_taken_over_by_another_process_is_left_alone) {
  auto lock = acquire_refresh_lock(dir, runtime);
  ASSERT_TRUE(lock);
  ASSERT_TRUE(sys::remove_file(lock_path()));
  ASSERT_TRUE(sys::write_file(lock_path(), "someone else"));
  // Once the file is replaced, `keep_fresh` reports the loss and `release` leaves the other
  // process's file in place.
  EXPECT_FALSE(lock->keep_fresh());
  lock->release();
  EXPECT_EQ(sys::read_file(lock_path()).value(), "someone else");
}

// The hook replaces the lock before discovery. The refresh notices the takeover and stops with the
// busy error, so the refresh token never reaches the token endpoint.
TEST_F(TokenTest, refresh_stops_when_its_lock_was_taken_over) {
  Credentials current = seed(0);
  HookHttp takeover([&](const HttpRequest&) {
    (void)sys::remove_file(lock_path());
    (void)sys::write_file(lock_path(), "someone else");
  });
  auto got = refresh_credentials(config, dir, current, Runtime{&takeover, &clock});
  ASSERT_FALSE(got);
  EXPECT_EQ(connector_error_text(got.error()), std::string("Unexpected response: ") + kBusy);
  EXPECT_EQ(fake.token_requests(), 0);  // the same refresh token is never sent twice
  EXPECT_EQ(sys::read_file(lock_path()).value(), "someone else");
}

TEST_F(TokenTest, lock_waits_and_abandoned_locks) {
  struct Case {
    std::string name;
    // Ages of 60 seconds or less count as live, 61 seconds as abandoned, and a time ahead of the
    // clock is never abandoned.
    std::int64_t age;  // seconds since the lock file's last write; negative lies ahead
    bool taken;
  } cases[] = {
      {"60 s old: waits until the deadline", 60, false},
      {"61 s old: abandoned, taken at once", 61, true},
      {"written in the future: never abandoned", -100, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakeClock local_clock;
    // Resets the fixture's clock, which `runtime` points at, so sleeps from the previous case are
    // not counted.
    clock = local_clock;
    Credentials current = seed(0);
    foreign_lock(c.age);
    auto got = refresh_credentials(config, dir, current, runtime);
    if (c.taken) {
      ASSERT_TRUE(got) << connector_error_text(got.error());
      EXPECT_TRUE(clock.sleeps().empty());
      EXPECT_FALSE(sys::exists(lock_path()));
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(connector_error_text(got.error()), std::string("Unexpected response: ") + kBusy);
      // 601 pauses of 50 ms are recorded before the wait gives up, and the foreign file is left as
      // it was.
      EXPECT_EQ(clock.sleeps().size(), 601u);  // 50 ms pauses until 30 s have passed
      EXPECT_EQ(clock.sleeps().front(), 50);
      EXPECT_EQ(sys::read_file(lock_path()).value(), "someone else");
      // Removed so the next case starts without a lock.
      ASSERT_TRUE(sys::remove_file(lock_path()));
    }
  }
}

TEST_F(TokenTest, abandoned_lock_that_cannot_be_deleted_ends_at_the_deadline) {
  Credentials current = seed(0);
  // A folder that holds a file stands in the lock's place. It is 100 seconds old, so it counts as
  // abandoned, but it cannot be deleted; the refresh waits out its deadline and sends no token
  // request.
  ASSERT_TRUE(sys::make_dirs(lock_path()));  // a folder with content: unlink fails
  ASSERT_TRUE(sys::write_file(sys::join(lock_path(), "x"), ""));
  ASSERT_TRUE(sys::set_modified_ns(lock_path(), clock.wall_ns() - 100'000'000'000));
  auto got = refresh_credentials(config, dir, current, runtime);
  ASSERT_FALSE(got);
  EXPECT_EQ(connector_error_text(got.error()), std::string("Unexpected response: ") + kBusy);
  EXPECT_EQ(fake.token_requests(), 0);
}

}  // namespace
}  // namespace torv::chatgpt
