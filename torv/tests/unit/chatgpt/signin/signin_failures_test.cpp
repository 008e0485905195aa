// What each failure of the sign-in after the callback says and leaves on disk: the code
// exchange, the key set and ID token, the account binding, and the steps before the
// browser; also the scope rules, the port fallback and the printed link.

#include <sys/stat.h>

#include <mutex>
#include <streambuf>
#include <thread>

#include "tests/fakes/failing_http.h"
#include "tests/fakes/fake_clock.h"
#include "unit/chatgpt/signin/signin_fixture.h"

namespace torv::chatgpt {
namespace {

using fakes::FakeAnswer;

// Text written on one thread and read on another.
class SharedText : public std::streambuf {
 public:
  // Copying under the lock lets the user thread read whole writes while sign_in is still printing.
  std::string snapshot() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 protected:
  int overflow(int c) override {
    // An eof argument carries no character; returning 0 rather than eof reports success.
    if (c == traits_type::eof()) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    text_ += static_cast<char>(c);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    // Bulk writes take the same mutex, so snapshot never sees half of an append.
    std::lock_guard<std::mutex> lock(mutex_);
    text_.append(s, static_cast<size_t>(n));
    return n;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

TEST_F(SignInTest, code_exchange_failures) {
  std::string accents;
  // 400 two-byte characters make 800 bytes; the expected text keeps 600 bytes, so the
  // 300-character cut counts characters, not bytes.
  for (int i = 0; i < 400; ++i) accents += "\xC3\xA9";
  // OAuth JSON gives its error, plus the description after a space, and extra fields are dropped.
  // Any other body is trimmed and shown after two spaces. A status with no known reason shows
  // "<unknown status code>".
  struct Case {
    const char* name;
    FakeAnswer answer;
    std::string want;
  } cases[] = {
      {"other OAuth error",
       {400, R"({"error":"invalid_request","extra":1})"},
       "token exchange failed (400 Bad Request): invalid_request"},
      {"with description",
       {401, R"({"error":"invalid_client","error_description":"who?"})"},
       "token exchange failed (401 Unauthorized): invalid_client who?"},
      {"text body of a gateway",
       {502, "<html>bad gateway</html>\n  "},
       "token exchange failed (502 Bad Gateway):  <html>bad gateway</html>"},
      {"long body cut at 300 characters",
       {502, accents},
       "token exchange failed (502 Bad Gateway):  " + accents.substr(0, 600)},
      {"status without a reason",
       {599, "{}"},
       "token exchange failed (599 <unknown status code>):"},
      {"unreadable token answer",
       {200, "not json"},
       "token response: error decoding response body"},
      {"no ID token", {200, R"({"access_token":"a"})"}, "token response has no id_token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case seeds the host again. host_text() is evaluated before the sign-in runs, so every
    // failure must leave host.json byte for byte as it was.
    seed_host("app-issued-1", std::nullopt);
    fake.push_token_answer(c.answer);
    expect_failure(c.want, host_text());
  }
}

TEST_F(SignInTest, refused_code_of_a_first_registration_keeps_the_issued_client_id) {
  // No client id here, so this sign-in registers first; the refused code must not undo that
  // registration.
  seed_host(std::nullopt, std::nullopt, "old@example.com");
  fake.push_token_answer({400, R"({"error":"invalid_grant","error_description":"code expired"})"});
  auto got = sign_in_now();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(),
            "The sign-in code was not accepted (400 Bad Request, invalid_grant: code expired). The "
            "issued client id is saved; please connect again.");
  // The issued client id is kept, while the email stays the old one and no subject or credentials
  // are written.
  EXPECT_EQ(host()->client_id, fakes::kIssuedClientId);
  EXPECT_EQ(host()->email, "old@example.com");
  EXPECT_FALSE(host()->subject.has_value());
  EXPECT_FALSE(credentials().has_value());

  // Registered now: a refused code changes nothing, and the text says so without a description.
  std::string before = host_text();
  fake.push_token_answer({400, R"({"error":"invalid_grant"})"});
  // Without error_description the text says "no description", and host.json still matches the
  // state saved by the first attempt.
  expect_failure(
      "The sign-in code was not accepted (400 Bad Request, invalid_grant: no "
      "description). The issued client id is saved; please connect again.",
      before);
  // The next attempt sends the issued client id and succeeds.
  sign_in_ok();
  // The next authorize request reuses the saved client id instead of registering again.
  EXPECT_EQ(value_of(fake.authorize_queries().back(), "client_id"), fakes::kIssuedClientId);
}

TEST_F(SignInTest, unanswered_requests_and_rejected_tokens) {
  seed_host("app-issued-1", std::nullopt);
  std::string before = host_text();
  // Requests in order: discovery 0, token 1, key set 2.
  fakes::FailingHttp no_token(default_http_client(), {1});
  seams.runtime.http = &no_token;
  expect_failure("token request: error sending request for url (" + fake.url("/oauth/token") + ")",
                 before);
  fakes::FailingHttp no_keys(default_http_client(), {2});
  seams.runtime.http = &no_keys;
  expect_failure("JWKS: error sending request for url (" + fake.url("/jwks") + ")", before);
  seams.runtime.http = &default_http_client();
  // A key set holding only test key 1 under kid k1 no longer verifies the ID token, so it is
  // rejected before anything is saved.
  json::Value other = json::Value::object();
  other["keys"] = json::Value::array({fakes::test_key(1).jwk(std::string("k1"))});
  fake.set_jwks(other);
  expect_failure("ID token rejected: InvalidSignature", before);
}

TEST_F(SignInTest, another_account_than_the_bound_one_saves_nothing) {
  // The host is bound to user-0, but the sign-in comes back as another account, so host.json must
  // stay as it was.
  seed_host("app-issued-1", "user-0", "zoe@example.com");
  expect_failure(
      "You signed in with a different ChatGPT account than the one this TORV connection belongs "
      "to. Run `torv-chatgpt disconnect --forget` first to connect another account.",
      host_text());
}

TEST_F(SignInTest, failures_before_the_browser) {
  // A discovery issuer that does not match stops the sign-in before host.json exists and before
  // any URL reaches the browser.
  fake.set_document_issuer("https://other.example");
  auto got = sign_in_now();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "discovery issuer https://other.example does not match " + fake.issuer());
  EXPECT_FALSE(sys::exists(store.dir + "/host.json"));
  EXPECT_TRUE(browser.urls().empty());

  fake.set_document_issuer(fake.issuer());
  // An empty credentials file fails with its path and the parser's message; host.json already
  // exists by then.
  support::write_text(store.dir + "/credentials.json", "");
  got = sign_in_now();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(),
            store.dir + "/credentials.json: EOF while parsing a value at line 1 column 0");
  EXPECT_TRUE(host().has_value());  // created before the credentials were read
  EXPECT_TRUE(browser.urls().empty());

  // The endpoint would reach the opener's arguments: plain http to another host is refused.
  ::unlink((store.dir + "/credentials.json").c_str());
  // The authorization endpoint is plain http on another host; discovery refuses it, so it never
  // becomes an argument of the opener.
  std::string doc = "{\"issuer\":\"" + fake.issuer() +
                    "\",\"authorization_endpoint\":\"http://sign-in.example/authorize\","
                    "\"token_endpoint\":\"" +
                    fake.url("/oauth/token") + "\",\"jwks_uri\":\"" + fake.url("/jwks") + "\"}";
  fake.set_discovery_answer({200, doc});
  got = sign_in_now();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "discovery " + fake.url("/.well-known/openid-configuration") +
                             ": builder error for url (http://sign-in.example/authorize)");
  EXPECT_TRUE(browser.urls().empty());
}

TEST_F(SignInTest, only_forged_answers_end_in_the_time_out) {
  seed_host(std::nullopt, std::nullopt);
  std::string before = host_text();
  // Real pauses while the browser is still on its way, none once it has its answer.
  struct UntilAnswered : fakes::FakeClock {
    explicit UntilAnswered(const fakes::FakeBrowser& b) : browser(b) {}
    void sleep_ms(std::int64_t ms) override {
      if (browser.answers().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      fakes::FakeClock::sleep_ms(ms);
    }
    const fakes::FakeBrowser& browser;
  } until_answered(browser);
  seams.runtime.clock = &until_answered;
  // With a wrong state the callback gets a 400 page that names the state problem; the wait goes on
  // until the time-out, and the token endpoint is never called.
  fake.set_authorize_mode(fakes::AuthorizeMode::WrongState);
  expect_failure("Timed out waiting for the browser to return.", before);
  ASSERT_EQ(browser.answers().size(), 1u);
  EXPECT_EQ(browser.answers()[0].status, 400);
  EXPECT_NE(browser.answers()[0].body.find(html_escape(kStateText)), std::string::npos);
  EXPECT_EQ(fake.token_requests(), 0);
}

TEST_F(SignInTest, saves_tokens_first_then_the_registration) {
  seed_host("app-issued-1", std::nullopt);
  std::string before = host_text();
  // A folder where the temporary file must go makes that save fail.
  std::string blocked = store.dir + "/.credentials.json.tmp";
  ASSERT_TRUE(sys::make_dirs(blocked + "/x"));
  auto got = sign_in_now();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().rfind(blocked + ": ", 0), 0u) << got.error();
  EXPECT_EQ(host_text(), before);
  EXPECT_FALSE(credentials().has_value());

  std::filesystem::remove_all(blocked);
  // Now the host save fails after the tokens were written, so the new credentials stay beside the
  // old registration.
  ASSERT_TRUE(sys::make_dirs(store.dir + "/.host.json.tmp/x"));
  got = sign_in_now();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().rfind(store.dir + "/.host.json.tmp: ", 0), 0u) << got.error();
  EXPECT_EQ(host_text(), before);               // the old registration
  EXPECT_EQ(credentials()->subject, "user-1");  // and the new tokens
}

TEST_F(SignInTest, scope_of_the_answer_else_of_the_callback) {
  struct Case {
    const char* name;
    std::optional<std::string> token_scope;
    std::vector<std::string> want;
    // A scope in the token answer wins even when empty; only an answer without a scope falls back
    // to the callback's. plan_usage_on is true only in the first case, which keeps the full
    // sign-in scope.
    bool plan;
  } cases[] = {
      {"answer without scope: the callback's",
       std::nullopt,
       {"openid", "profile", "email", "offline_access", "resource.invoke",
        "chatgpt.tokens.use.direct"},
       true},
      {"empty scope wins over the callback's", "", {}, false},
      {"runs of Unicode white space", " openid \t\xE3\x80\x80 email ", {"openid", "email"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.set_token_scope(c.token_scope);
    ConnectOutcome outcome = sign_in_ok();
    EXPECT_EQ(credentials()->scopes, c.want);
    EXPECT_EQ(outcome.plan_usage_on, c.plan);
  }
}

TEST_F(SignInTest, account_without_email_clears_the_stored_email) {
  seed_host("app-issued-1", "user-1", "old@example.com");
  fake.set_account("user-1", std::nullopt, std::nullopt);
  ConnectOutcome outcome = sign_in_ok();
  EXPECT_FALSE(outcome.email.has_value());
  EXPECT_FALSE(outcome.name.has_value());
  EXPECT_FALSE(credentials()->email.has_value());
  EXPECT_FALSE(host()->email.has_value());
}

TEST_F(SignInTest, busy_port_names_the_chosen_port_in_url_and_exchange) {
  // Holding the configured port forces the fallback; redirect_uri must not name the held port, and
  // the token exchange must send the same redirect_uri as the authorize request.
  auto held = bind_callback_listener(0);
  ASSERT_TRUE(held);
  config.callback_port = held->port;
  sign_in_ok();
  std::string redirect = value_of(fake.authorize_queries().at(0), "redirect_uri");
  EXPECT_EQ(redirect.find("%3A" + std::to_string(held->port) + "%2F"), std::string::npos);
  EXPECT_EQ(value_of(fake.token_bodies().at(0), "redirect_uri"), redirect);
}

TEST_F(SignInTest, printed_link_when_the_browser_stays_closed) {
  // The opener fails, so the link is printed; the instant clock lets the whole wait run out with
  // nobody coming back.
  browser.set_opens(false);
  fakes::FakeClock instant;  // nobody comes back: the whole wait passes at once
  seams.runtime.clock = &instant;
  seed_host("app-issued-1", std::nullopt);
  expect_failure("Timed out waiting for the browser to return.", host_text());
  ASSERT_EQ(browser.urls().size(), 1u);
  EXPECT_EQ(out.str(), "Open this link in your browser:\n" + browser.urls()[0] + "\n\n");

  // With --no-browser the opener is not asked; the user opens the printed link.
  seams.runtime.clock = &clock;
  SharedText shown;
  std::ostream screen(&shown);
  std::thread user([&] {
    std::string link;
    while (link.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      std::string text = shown.snapshot();
      size_t start = text.find("http");
      // Waiting for the blank line after the link ensures the whole line is printed before it is
      // cut at its first newline.
      if (start != std::string::npos && text.find("\n\n", start) != std::string::npos) {
        link = text.substr(start, text.find('\n', start) - start);
      }
    }
    browser.visit(link);
  });
  // The options {false, true} make this the --no-browser run; the user thread visits the printed
  // link.
  auto got = sign_in(config, store, {false, true}, screen, seams);
  user.join();
  EXPECT_TRUE(got) << (got ? "" : got.error());
  EXPECT_EQ(browser.urls().size(), 1u);
}

}  // namespace
}  // namespace torv::chatgpt
