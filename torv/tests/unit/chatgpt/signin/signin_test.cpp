// Browser sign-in end to end in one process: registration, the second sign-in, forged
// callbacks, and the checks of the callback in their order.

#include "torv-llm/chatgpt/signin/signin.h"

#include <sys/stat.h>

#include "unit/chatgpt/signin/signin_fixture.h"

namespace torv::chatgpt {
namespace {

using fakes::AuthorizeMode;

// With an empty store, the whole flow runs against the fake issuer. The outcome must report a new
// registration with the plan welcome shown. The later checks pin the exact order of the authorize
// query keys and the token form keys.
TEST_F(SignInTest, first_sign_in_registers_and_saves_tokens_then_host) {
  ConnectOutcome outcome = sign_in_ok();
  EXPECT_EQ(outcome.subject, "user-1");
  EXPECT_EQ(outcome.email, "ann@example.com");
  EXPECT_EQ(outcome.name, "Ann Example");
  EXPECT_TRUE(outcome.plan_usage_on);
  EXPECT_TRUE(outcome.newly_registered);
  EXPECT_TRUE(outcome.show_plan_welcome);

  // One request to each endpoint of the issuer.
  EXPECT_EQ(fake.discovery_requests(), 1);
  EXPECT_EQ(fake.authorize_requests(), 1);
  EXPECT_EQ(fake.token_requests(), 1);
  EXPECT_EQ(fake.jwks_requests(), 1);

  std::string query = fake.authorize_queries().at(0);
  EXPECT_EQ(keys_of(query),
            (std::vector<std::string>{"client_id", "agent_name_hint", "ext_agent_host_id",
                                      "response_type", "redirect_uri", "scope", "resource", "state",
                                      "nonce", "code_challenge", "code_challenge_method"}));
  // value_of returns the raw, still percent-encoded text, so these lengths are those of the values
  // as sent on the wire.
  EXPECT_EQ(value_of(query, "state").size(), 32u);
  EXPECT_EQ(value_of(query, "nonce").size(), 32u);
  EXPECT_EQ(value_of(query, "code_challenge").size(), 43u);
  std::string redirect = value_of(query, "redirect_uri");
  // Only the prefix is checked: callback_port is 0 in the fixture, so the system picks the port
  // and it differs on every run.
  EXPECT_EQ(redirect.rfind("http%3A%2F%2F127.0.0.1%3A", 0), 0u) << redirect;

  // The fake accepted the verifier against the challenge; the form keeps its order.
  std::string form = fake.token_bodies().at(0);
  EXPECT_EQ(keys_of(form), (std::vector<std::string>{"grant_type", "client_id", "code",
                                                     "code_verifier", "redirect_uri", "resource"}));
  EXPECT_EQ(value_of(form, "client_id"), fakes::kIssuedClientId);
  EXPECT_EQ(value_of(form, "code_verifier").size(), 43u);
  // The token request must repeat the redirect_uri sent to the authorize endpoint exactly,
  // compared here in its encoded form.
  EXPECT_EQ(value_of(form, "redirect_uri"), redirect);
  EXPECT_EQ(value_of(form, "resource"), "https%3A%2F%2Fapi.openai.com%2Fv1");

  Credentials c = credentials().value();
  std::int64_t now = static_cast<std::int64_t>(clock.now_secs());
  EXPECT_EQ(c.email, "ann@example.com");
  EXPECT_EQ(c.issuer, fake.issuer());
  EXPECT_EQ(c.subject, "user-1");
  EXPECT_EQ(c.client_id, fakes::kIssuedClientId);
  EXPECT_EQ(c.access_token, "at-1");
  EXPECT_EQ(c.refresh_token, "rt-1");
  EXPECT_EQ(c.token_type, "Bearer");
  EXPECT_EQ(c.expires_in, 3600);
  EXPECT_EQ(c.scopes, (std::vector<std::string>{"openid", "profile", "email", "offline_access",
                                                "chatgpt.tokens.use.direct"}));
  // saved_at is compared with the paced clock with two seconds of slack, because that clock moves
  // while the flow waits. expires_at must then be saved_at plus expires_in, here 3600.
  EXPECT_LE(std::abs(c.saved_at - now), 2);
  EXPECT_EQ(c.expires_at, c.saved_at + 3600);
  HostRecord h = host().value();
  EXPECT_EQ(c.ext_agent_host_id, h.ext_agent_host_id);
  EXPECT_EQ(h.client_id, fakes::kIssuedClientId);
  EXPECT_EQ(h.subject, "user-1");
  EXPECT_EQ(h.email, "ann@example.com");
  EXPECT_TRUE(h.plan_welcome_shown);

  // The credentials file must be 0600 and the profile folder 0700; the mask 0777 drops the
  // file-type bits from st_mode.
  struct stat st {};
  ASSERT_EQ(::stat((store.dir + "/credentials.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(store.dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ASSERT_EQ(browser.urls().size(), 1u);
  // The printed text must contain the exact URL the fake browser was handed, followed by the
  // waiting line.
  EXPECT_EQ(out.str(), "Opened your browser: " + browser.urls()[0] +
                           "\nWaiting for you to finish signing in\xE2\x80\xA6\n");
  ASSERT_EQ(browser.answers().size(), 1u);
  EXPECT_EQ(browser.answers()[0].raw,
            render_callback_page("200 OK", "Connected to ChatGPT",
                                 "You can close this tab and return to TORV."));
}

// A second sign-in on the same store must send the client id issued the first time, plus the saved
// email as a login hint. It must not count as a new registration or show the welcome again.
TEST_F(SignInTest, second_sign_in_sends_the_issued_client_id_and_keeps_the_account) {
  sign_in_ok();
  ConnectOutcome again = sign_in_ok({true, false});
  EXPECT_FALSE(again.newly_registered);
  EXPECT_FALSE(again.show_plan_welcome);
  EXPECT_TRUE(again.plan_usage_on);
  std::string query = fake.authorize_queries().at(1);
  // The query must open with the issued client id and the percent-encoded email as login_hint, and
  // the same query must end with a prompt key.
  EXPECT_EQ(
      query.rfind("client_id=app-issued-1&login_hint=ann%40example.com&ext_agent_host_id=", 0), 0u)
      << query;
  EXPECT_EQ(query.find("id_token_hint"), std::string::npos);  // the stored token stays here
  EXPECT_EQ(keys_of(query).back(), "prompt");
  EXPECT_EQ(value_of(fake.token_bodies().at(1), "client_id"), fakes::kIssuedClientId);
  // The second token exchange returns rt-2, so the stored refresh token is replaced while the
  // subject stays user-1.
  EXPECT_EQ(credentials()->refresh_token, "rt-2");
  EXPECT_EQ(host()->subject, "user-1");
}

// Three requests reach the callback listener ahead of the real redirect: a stray path, an error
// with a wrong state, and a code with no state.
TEST_F(SignInTest, forged_callbacks_are_refused_and_the_real_one_still_counts) {
  browser.send_first("/favicon.ico");
  browser.send_first("/auth/callback?error=access_denied&state=forged");
  browser.send_first("/auth/callback?code=stolen");
  sign_in_ok();
  auto answers = browser.answers();
  // Four answers are expected, in order. The stray path gets 404. Both forged callbacks get 400
  // with the state text. The real callback gets 200. The listener keeps waiting after each
  // refusal, and only one code is exchanged.
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0].status, 404);
  for (int i : {1, 2}) {
    EXPECT_EQ(answers[i].raw, render_callback_page("400 Bad Request",
                                                   "ChatGPT sign-in did not complete", kStateText));
  }
  EXPECT_EQ(answers[3].status, 200);
  EXPECT_EQ(fake.token_requests(), 1);
}

// Each case fails a different check, and the queries show the order of those checks. An error is
// reported even when a code is also present. An empty code is reported before the unknown
// client_id. Every crafted query carries a state that matches.
TEST_F(SignInTest, callback_checks_in_order) {
  struct Case {
    const char* name;
    std::optional<std::string> registered;  // the host's client id before the sign-in
    AuthorizeMode mode;
    std::function<std::string(const std::string&)> query;  // else the issuer's answer
    std::string want;
  } cases[] = {
      {"cancelled", std::nullopt, AuthorizeMode::AccessDenied, nullptr, "Sign-in was cancelled."},
      {"error without description", std::nullopt, AuthorizeMode::Normal,
       [](const std::string& s) { return "state=" + s + "&error=server_error&code=c"; },
       "Sign-in failed: server_error"},
      {"error with description", std::nullopt, AuthorizeMode::Normal,
       [](const std::string& s) {
         // The description is form-encoded, so each plus decodes to a space; the expected text
         // shows two spaces after the error code and none at the end.
         return "error=temporarily_unavailable&error_description=+try+later+&state=" + s;
       },
       "Sign-in failed: temporarily_unavailable  try later"},
      {"no code", std::nullopt, AuthorizeMode::Normal,
       [](const std::string& s) { return "state=" + s + "&code=&client_id=x"; },
       "The sign-in response had no code."},
      {"no issued client id", std::nullopt, AuthorizeMode::NoClientId, nullptr,
       "Registration incomplete: OpenAI did not return an issued client id."},
      {"dynamic client echoed", std::nullopt, AuthorizeMode::EchoDynamicClient, nullptr,
       "Registration incomplete: OpenAI did not return an issued client id."},
      {"another registration's client id", "app-issued-1", AuthorizeMode::OtherClientId, nullptr,
       "The response named a different client id than this registration. Rejected."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The root and profile host records are seeded afresh for each case. The profile's host.json
    // is then snapshotted so expect_failure can show it is left untouched.
    seed_host(c.registered, std::nullopt);
    std::string before = host_text();
    fake.set_authorize_mode(c.mode);
    browser.answer_with(c.query);
    expect_failure(c.want, before);
    ASSERT_FALSE(browser.answers().empty());
    EXPECT_EQ(browser.answers().back().raw,
              render_callback_page("400 Bad Request", "ChatGPT sign-in did not complete", c.want));
  }
  // No case reaches the token endpoint: every failure listed happens before a code is exchanged.
  EXPECT_EQ(fake.token_requests(), 0);
}

// When the host already holds an issued client id, a callback with no client id or an empty one is
// accepted and the stored id is used. Both modes run the full flow against the same store in turn.
TEST_F(SignInTest, registered_host_without_client_id_in_the_callback_keeps_its_own) {
  seed_host("app-issued-1", std::nullopt);
  for (AuthorizeMode mode : {AuthorizeMode::NoClientId, AuthorizeMode::EmptyClientId}) {
    fake.set_authorize_mode(mode);
    ConnectOutcome outcome = sign_in_ok();
    EXPECT_FALSE(outcome.newly_registered);
    EXPECT_EQ(credentials()->client_id, "app-issued-1");
  }
}

}  // namespace
}  // namespace torv::chatgpt
