#include "torv-llm/chatgpt/signin/signin.h"

#include <utility>
#include <vector>

#include "common/text.h"
#include "torv-llm/chatgpt/issuer/discovery.h"
#include "torv-llm/chatgpt/issuer/token.h"
#include "torv-llm/chatgpt/signin/authorize.h"
#include "torv-llm/chatgpt/signin/callback.h"
#include "torv-llm/chatgpt/signin/code_exchange.h"
#include "torv-llm/chatgpt/signin/pkce.h"

namespace torv::chatgpt {

namespace {

constexpr std::string_view kStateMismatch =
    "The sign-in response didn't match this attempt (state). Start again.";
constexpr std::string_view kOtherAccount =
    "You signed in with a different ChatGPT account than the one this TORV connection belongs "
    "to. Run `torv-chatgpt disconnect --forget` first to connect another account.";

// The values of one attempt; held in memory only.
struct Attempt {
  std::string verifier;
  std::string challenge;
  std::string state;
  std::string nonce;
  std::string redirect_uri;
  std::optional<std::string> expected_client_id;
};

// What an accepted callback hands on.
struct CallbackVerdict {
  std::string code;
  std::string client_id;             // the resolved client id
  std::optional<std::string> scope;  // the callback's scope text, when given
};

Result<Attempt> new_attempt(const RandomSource& random, std::uint16_t port,
                            const HostRecord& host) {
  Attempt a;
  TORV_ASSIGN(a.verifier, random_token(32, random));
  TORV_ASSIGN(a.challenge, pkce_challenge(a.verifier));
  TORV_ASSIGN(a.state, random_token(24, random));
  TORV_ASSIGN(a.nonce, random_token(24, random));
  a.redirect_uri = "http://127.0.0.1:" + std::to_string(port) + std::string(kCallbackPath);
  a.expected_client_id = host.client_id;
  return a;
}

const std::string* param(const QueryParams& params, const char* key) {
  auto it = params.find(key);
  return it == params.end() ? nullptr : &it->second;
}

bool state_matches(const QueryParams& params, const Attempt& attempt) {
  const std::string* state = param(params, "state");
  return state != nullptr && text::same_secret(*state, attempt.state);
}

// Checks a callback whose state matched: error, code, client id, scope.
Result<CallbackVerdict> evaluate_callback(const QueryParams& params, const Attempt& attempt) {
  if (const std::string* error = param(params, "error")) {
    if (*error == "access_denied") return fail("Sign-in was cancelled.");
    const std::string* description = param(params, "error_description");
    std::string message = "Sign-in failed: " + *error + " " + (description ? *description : "");
    return fail(std::string(text::trim_whitespace(message)));
  }
  const std::string* code = param(params, "code");
  if (code == nullptr || code->empty()) return fail("The sign-in response had no code.");
  const std::string* issued = param(params, "client_id");
  if (issued != nullptr && issued->empty()) issued = nullptr;
  CallbackVerdict verdict{*code, "", std::nullopt};
  if (!attempt.expected_client_id) {
    if (issued == nullptr || *issued == kDynamicClientId) {
      return fail("Registration incomplete: OpenAI did not return an issued client id.");
    }
    verdict.client_id = *issued;
  } else {
    if (issued != nullptr && *issued != *attempt.expected_client_id) {
      return fail("The response named a different client id than this registration. Rejected.");
    }
    verdict.client_id = *attempt.expected_client_id;
  }
  if (const std::string* scope = param(params, "scope")) verdict.scope = *scope;
  return verdict;
}

// Waits for the browser and answers it. A callback with another state is refused with
// the failure page and the wait goes on: any web page can send a request to this port,
// and none may end the sign-in. The connection, then the listener and the connections
// still open, are closed at the end.
Result<CallbackVerdict> receive_callback(CallbackListener& listener, const Attempt& attempt,
                                         Clock& clock) {
  CallbackWait wait = start_callback_wait(clock);
  while (true) {
    TORV_ASSIGN(CallbackRequest request, wait_for_callback(listener, wait));
    if (!state_matches(request.params, attempt)) {
      write_failure_page(request.connection, kStateMismatch);
      continue;
    }
    auto verdict = evaluate_callback(request.params, attempt);
    if (verdict) {
      write_success_page(request.connection);
    } else {
      write_failure_page(request.connection, verdict.error());
    }
    request.connection.close();
    listener.socket.close();
    wait.open.clear();  // requests still coming in beside the callback get no page
    return verdict;
  }
}

// Opens the browser with the seam's opener, or with the platform's, which is reaped
// when the sign-in ends.
void hand_off(const std::string& url, const SignInOptions& options, const SignInSeams& seams,
              std::ostream& out, std::optional<PlatformBrowser>& platform) {
  if (seams.opener || options.no_browser) {
    open_browser(url, options.no_browser, seams.opener, out);
    return;
  }
  platform.emplace(*seams.runtime.clock);
  BrowserOpener opener = [&](const std::string& u) { return platform->open(u); };
  open_browser(url, false, opener, out);
}

// What a sign-in has earned once the ID token passed its check.
struct Earned {
  std::string issuer;  // the discovery document's
  CallbackVerdict verdict;
  TokenResponse tokens;
  IdClaims claims;
};

// Saves the tokens first, then the registration, and returns the outcome.
Result<ConnectOutcome> save_sign_in(const StoreHandle& store, HostRecord host, Earned earned,
                                    std::int64_t saved_at) {
  TokenResponse& tokens = earned.tokens;
  IdClaims& claims = earned.claims;
  std::vector<std::string> scopes =
      split_scopes(tokens.scope ? *tokens.scope : earned.verdict.scope.value_or(""));
  ConnectOutcome outcome;
  outcome.subject = claims.sub;
  outcome.email = claims.email;
  outcome.name = claims.name;
  outcome.plan_usage_on = has_direct_scope(scopes);
  outcome.newly_registered = !host.client_id;
  outcome.show_plan_welcome = outcome.plan_usage_on && !host.plan_welcome_shown;
  Credentials c;
  c.email = claims.email;
  c.issuer = std::move(earned.issuer);
  c.subject = claims.sub;
  c.client_id = earned.verdict.client_id;
  c.ext_agent_host_id = host.ext_agent_host_id;
  c.id_token = std::move(*tokens.id_token);
  c.access_token = std::move(tokens.access_token);
  c.refresh_token = std::move(tokens.refresh_token);
  c.token_type = std::move(tokens.token_type);
  c.expires_in = tokens.expires_in;
  c.scopes = std::move(scopes);
  c.saved_at = saved_at;
  c.expires_at = saturating_add(saved_at, tokens.expires_in);
  TORV_TRY(save_credentials(store.dir, c));
  host.client_id = earned.verdict.client_id;
  host.subject = claims.sub;
  host.email = claims.email;
  host.plan_welcome_shown = host.plan_welcome_shown || outcome.plan_usage_on;
  TORV_TRY(save_host(store.dir, host));
  return outcome;
}

// Exchanges the code; a refused code of a first registration still keeps the issued
// client id, so the next attempt runs as a registered host.
Result<TokenResponse> redeem_code(const Discovery& discovery, const StoreHandle& store,
                                  HostRecord host, const Attempt& attempt,
                                  const CallbackVerdict& verdict, const HttpClient& http) {
  CodeGrant grant{discovery.token_endpoint, verdict.client_id, verdict.code, attempt.verifier,
                  attempt.redirect_uri};
  auto tokens = exchange_code(grant, http);
  if (tokens) return std::move(tokens).value();
  ExchangeError error = std::move(tokens).error();
  if (error.code_refused && !attempt.expected_client_id) {
    host.client_id = verdict.client_id;
    TORV_TRY(save_host(store.dir, host));
  }
  return fail(std::move(error.text));
}

}  // namespace

Result<ConnectOutcome> sign_in(const ClientConfig& config, const StoreHandle& store,
                               const SignInOptions& options, std::ostream& out,
                               const SignInSeams& seams) {
  const Runtime& runtime = seams.runtime;
  TORV_ASSIGN(Discovery discovery, discover(config, *runtime.http));
  TORV_ASSIGN(HostRecord host, load_or_create_host(store, seams.random));
  TORV_TRY(load_credentials(store.dir));  // an unreadable file ends the sign-in here
  TORV_ASSIGN(CallbackListener listener, bind_callback_listener(config.callback_port));
  TORV_ASSIGN(Attempt attempt, new_attempt(seams.random, listener.port, host));
  // discover() has held every endpoint to the address rule, so the URL that goes into
  // the opener's arguments is https (or http to this computer).
  std::string url = build_authorization_url(
      {discovery.authorization_endpoint, &host, config.agent_name, attempt.redirect_uri,
       attempt.state, attempt.nonce, attempt.challenge, options.enable_plan});
  std::optional<PlatformBrowser> platform;
  hand_off(url, options, seams, out, platform);
  TORV_ASSIGN(CallbackVerdict verdict, receive_callback(listener, attempt, *runtime.clock));
  TORV_ASSIGN(TokenResponse tokens,
              redeem_code(discovery, store, host, attempt, verdict, *runtime.http));
  TORV_ASSIGN(JwkSet keys, fetch_jwks(discovery.jwks_uri, *runtime.http));
  IdTokenCheck check;
  check.id_token = *tokens.id_token;
  check.keys = &keys.keys;
  check.issuer = discovery.issuer;
  check.client_id = verdict.client_id;
  check.nonce = attempt.nonce;
  check.now_secs = runtime.clock->now_secs();
  TORV_ASSIGN(IdClaims claims, verify_id_token(check));
  if (host.subject && *host.subject != claims.sub) return fail(std::string(kOtherAccount));
  std::int64_t saved_at = to_signed_secs(runtime.clock->now_secs());
  Earned earned{discovery.issuer, std::move(verdict), std::move(tokens), std::move(claims)};
  return save_sign_in(store, std::move(host), std::move(earned), saved_at);
}

}  // namespace torv::chatgpt
