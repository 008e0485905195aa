#include "torv-llm/chatgpt/issuer/signout.h"

#include <optional>
#include <string>

#include "torv-llm/chatgpt/issuer/discovery.h"
#include "torv-llm/chatgpt/issuer/token.h"
#include "torv-llm/chatgpt/store/store.h"
#include "torv-llm/chatgpt/transport/http.h"

namespace torv::chatgpt {

namespace {

constexpr int kRevokeAttempts = 3;

// Returns the text of a lock failure: the detail, without the user-facing frame.
std::string lock_failure_text(const ConnectorError& error) {
  if (const auto* e = error.get<ConnectorError::Unexpected>()) return e->detail;
  return connector_error_text(error);
}

// Asks the issuer to revoke the refresh token; true when it confirmed.
bool revoke(const ClientConfig& config, const Credentials& credentials, const RefreshLock& lock,
            const Runtime& runtime) {
  (void)lock.keep_fresh();
  LockKeepingClient http(*runtime.http, lock);
  auto discovery = discover(config, http);
  if (!discovery || !credentials.refresh_token || !discovery->revocation_endpoint) return false;
  FormFields form{{"token", *credentials.refresh_token},
                  {"token_type_hint", "refresh_token"},
                  {"client_id", credentials.client_id}};
  HttpRequest request = HttpRequest::post_form(*discovery->revocation_endpoint, form);
  for (int attempt = 0; attempt < kRevokeAttempts; ++attempt) {
    (void)lock.keep_fresh();
    auto response = http.send(request);
    // A redirect is an answer too, and refused like any other: the client does not follow it.
    if (!response && response.error().kind == HttpErrorKind::Redirect) return false;
    if (response) {
      int status = response->status();
      if (status >= 200 && status <= 299) return true;
      if (status < 500 || status > 599) return false;  // refused: asking again will not help
    }
    std::uint64_t delay = config.retry_delay_ms << attempt;
    runtime.clock->sleep_ms(static_cast<std::int64_t>(delay));
  }
  return false;
}

// Clears the registration of the profile, keeping its host id.
Status forget_registration(const StoreHandle& store) {
  TORV_ASSIGN(HostRecord host, load_or_create_host(store));
  host.client_id.reset();
  host.subject.reset();
  host.email.reset();
  host.plan_welcome_shown = false;
  return save_host(store.dir, host);
}

}  // namespace

Result<DisconnectOutcome> sign_out(const ClientConfig& config, const StoreHandle& store,
                                   bool forget, const Runtime& runtime) {
  TORV_ASSIGN(std::optional<Credentials> credentials, load_credentials(store.dir));
  DisconnectOutcome outcome;
  if (credentials) {
    outcome.had_session = true;
    // Held until the tokens are deleted, so that a refresh in another process can
    // neither write them back afterwards nor rotate the token being revoked.
    auto lock = acquire_refresh_lock(store.dir, runtime);
    if (!lock) return fail(lock_failure_text(lock.error()));
    // Read again under the lock: a refresh that ran meanwhile holds the current token.
    TORV_ASSIGN(credentials, load_credentials(store.dir));
    if (credentials) outcome.revoked = revoke(config, *credentials, *lock, runtime);
    TORV_TRY(remove_credentials(store.dir));
  } else {
    TORV_TRY(remove_credentials(store.dir));
  }
  if (forget) TORV_TRY(forget_registration(store));
  return outcome;
}

}  // namespace torv::chatgpt
