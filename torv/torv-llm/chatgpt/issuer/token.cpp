/*
 * Keeps the stored ChatGPT credentials usable: fresh_credentials returns them while more than 299
 * seconds remain, else calls refresh_credentials, which takes a cross-process lock file, rereads
 * the store and either adopts a result another process saved or runs the refresh-token grant. The
 * lock file holds a random mark, and RefreshLock touches or deletes it only while that mark is
 * still inside; waiters delete a lock whose last write is 61 seconds old. During the grant the
 * lock is touched before each request and, through LockKeepingClient, while each answer is
 * awaited. The answer is merged into the record and saved, and the lock goes when the RefreshLock
 * is destroyed.
 */
#include "torv-llm/chatgpt/issuer/token.h"

#include <cerrno>
#include <optional>
#include <utility>

#include "common/sys/fs.h"
#include "common/sys/process.h"
#include "common/text.h"
#include "torv-llm/chatgpt/issuer/discovery.h"
#include "torv-llm/chatgpt/issuer/token_messages.h"

namespace torv::chatgpt {

namespace {

constexpr std::string_view kLockName = ".refresh.lock";
// Measured on the monotonic clock from the first attempt, so a wall-clock jump neither shortens
// nor stretches the wait.
constexpr std::int64_t kLockDeadlineNs = 30'000'000'000;
constexpr std::int64_t kLockPauseMs = 50;
// Compared on the wall clock against the file's modification time, which live holders renew before
// and during every request.
constexpr std::int64_t kAbandonedAgeNs = 61'000'000'000;
constexpr std::string_view kLockBusy =
    "another TORV process is refreshing this ChatGPT connection; try again";

// Matched exactly and case-sensitively; any of these makes refresh_rejected delete the stored
// credentials.
constexpr std::string_view kSessionEnded[] = {"invalid_grant",         "token_expired",
                                              "invalid_refresh_token", "refresh_token_expired",
                                              "refresh_token_reused",  "refresh_token_invalidated"};

ConnectorError unexpected(std::string detail) {
  return ConnectorError::Unexpected{std::move(detail)};
}

// Returns a mark that no other lock holder can have written.
Result<std::string, ConnectorError> new_lock_mark() {
  // Sixteen random bytes become 32 hex digits after the process id, e.g. "torv refresh lock 4242 "
  // followed by the digits; a failed draw fails acquisition.
  unsigned char bytes[16];
  if (auto drawn = system_random(bytes, sizeof bytes); !drawn)
    return fail(unexpected(drawn.error()));
  static const char kHex[] = "0123456789abcdef";
  std::string mark = "torv refresh lock " + std::to_string(sys::process_id()) + " ";
  for (unsigned char b : bytes) {
    // High nibble first, so byte 0xA7 gives "a7".
    mark += kHex[b >> 4];
    mark += kHex[b & 0x0F];
  }
  return mark;
}

// Deletes the lock file when its last write lies 61 seconds or more in the past; a lock
// still in use is NotOurs to delete.
Result<void, sys::MarkError> remove_if_abandoned(const std::string& path, const Clock& clock) {
  auto stamp = sys::stamp_of(path);
  if (!stamp) return fail(sys::MarkError::from(std::move(stamp).error()));
  std::int64_t now = clock.wall_ns();
  // A modification time ahead of the clock counts as live. With 60 seconds elapsed the lock stays;
  // with 61 or more it is removed.
  if (now < stamp->modified_ns || now - stamp->modified_ns < kAbandonedAgeNs) {
    return fail(sys::MarkError{sys::MarkError::Kind::NotOurs, {}});
  }
  // Deleted only when it is still the file judged old, so that a lock file another
  // waiter has just created in its place survives.
  return sys::remove_if_unchanged(path, *stamp);
}

// Turns a rejected refresh answer into its error, ending the session where it says so.
ConnectorError refresh_rejected(HttpResponse& response, const std::string& dir) {
  auto read = read_oauth_error(response);
  // An unreadable error body gives an empty error code, which matches neither test below, so the
  // status decides.
  OAuthErr answer = read ? std::move(read).value() : OAuthErr{};
  if (is_session_ended_code(answer.error)) {
    (void)remove_credentials(dir);
    return ConnectorError::NotConnected{"the ChatGPT session ended (" + answer.error + ")"};
  }
  if (answer.error == "invalid_client") {
    return ConnectorError::Configuration{"invalid_client", answer.error_description.value_or("")};
  }
  int status = response.status();
  if (status >= 500 && status <= 599) {
    // E.g. status 503 gives the code "refresh_503".
    return ConnectorError::Unavailable{std::nullopt, "refresh_" + std::to_string(status)};
  }
  return unexpected("refresh failed (" + status_with_reason(status) + "): " + answer.error);
}

// Returns the stored record updated with a token answer received at `now`.
Credentials apply_answer(Credentials record, TokenResponse answer, std::int64_t now) {
  record.access_token = std::move(answer.access_token);
  // A missing refresh token, scope or ID token in the answer keeps the stored value.
  if (answer.refresh_token) record.refresh_token = std::move(answer.refresh_token);
  if (answer.scope) record.scopes = split_scopes(*answer.scope);
  if (answer.id_token) record.id_token = std::move(*answer.id_token);
  record.token_type = std::move(answer.token_type);
  record.expires_in = answer.expires_in;
  record.saved_at = now;
  // E.g. now 1000 and expires_in 3600 give expires_at 4600; saturating_add keeps a huge expires_in
  // from overflowing.
  record.expires_at = saturating_add(now, answer.expires_in);
  return record;
}

// Sends the refresh grant for `record` and stores the answer; the lock is held.
Result<Credentials, ConnectorError> run_refresh_grant(const ClientConfig& config,
                                                      const std::string& dir,
                                                      const Credentials& record,
                                                      const RefreshLock& lock,
                                                      const Runtime& runtime) {
  // The lock file is kept fresh before every request, so no other process takes it for
  // abandoned while this one works; one that already did has it now, and this refresh
  // must not send the same refresh token a second time.
  if (!lock.keep_fresh()) return fail(unexpected(std::string(kLockBusy)));
  LockKeepingClient http(*runtime.http, lock);
  auto discovery = discover(config, http);
  if (!discovery) return fail(ConnectorError::Network{discovery.error()});
  // Checked again because discovery may take long enough for the lock to be judged abandoned and
  // taken.
  if (!lock.keep_fresh()) return fail(unexpected(std::string(kLockBusy)));
  // refresh_token is dereferenced unchecked; refresh_credentials has already returned when the
  // record has none.
  FormFields form{{"grant_type", "refresh_token"},
                  {"client_id", record.client_id},
                  {"refresh_token", *record.refresh_token},
                  {"resource", std::string(DEFAULT_API_BASE)}};
  auto response = http.send(HttpRequest::post_form(discovery->token_endpoint, form));
  if (!response) return fail(to_send_error(std::move(response).error()));
  if (!response->is_success()) return fail(refresh_rejected(*response, dir));
  auto answer = read_token_response(*response);
  if (!answer) return fail(to_unexpected_error(std::move(answer).error()));
  // The time is read after the answer arrives, so expires_at counts from receipt.
  std::int64_t now = to_signed_secs(runtime.clock->now_secs());
  Credentials updated = apply_answer(record, std::move(answer).value(), now);
  // On a save error the updated credentials are not returned, only the error.
  if (auto saved = save_credentials(dir, updated); !saved) return fail(unexpected(saved.error()));
  return updated;
}

}  // namespace

RefreshLock::RefreshLock(std::string path, std::string mark)
    : path_(std::move(path)), mark_(std::move(mark)), held_(true) {}

RefreshLock::RefreshLock(RefreshLock&& other) noexcept
    : path_(std::move(other.path_)), mark_(std::move(other.mark_)), held_(other.held_) {
  // The source gives up ownership, so exactly one object releases the file.
  other.held_ = false;
}

RefreshLock& RefreshLock::operator=(RefreshLock&& other) noexcept {
  if (this != &other) {
    // Any lock this object already holds is released before it takes over the other's.
    release();
    path_ = std::move(other.path_);
    mark_ = std::move(other.mark_);
    held_ = other.held_;
    other.held_ = false;
  }
  return *this;
}

RefreshLock::~RefreshLock() { release(); }

Result<void, sys::MarkError> RefreshLock::keep_fresh() const {
  // A released or moved-from lock never touches the file.
  if (!held_) return fail(sys::MarkError{sys::MarkError::Kind::NotOurs, {}});
  return sys::touch_if_marked(path_, mark_);
}

void RefreshLock::release() {
  if (!held_) return;
  // Cleared first, so a second release or the destructor does nothing.
  held_ = false;
  (void)sys::remove_if_marked(path_, mark_);
}

Result<RefreshLock, ConnectorError> acquire_refresh_lock(const std::string& dir,
                                                         const Runtime& runtime) {
  if (auto made = ensure_dir(dir); !made) return fail(unexpected(made.error()));
  std::string path = sys::join(dir, kLockName);
  TORV_ASSIGN(std::string mark, new_lock_mark());
  Clock& clock = *runtime.clock;
  std::int64_t deadline = clock.monotonic_ns() + kLockDeadlineNs;
  while (true) {
    // Fails with EEXIST while any lock file exists; other errors end the attempt.
    auto created = sys::create_marked_file(path, mark);
    if (created) return RefreshLock(std::move(path), std::move(mark));
    if (created.error().code != EEXIST) return fail(unexpected(created.error().message));
    // After removing an abandoned lock the creation is retried at once, without pausing.
    if (remove_if_abandoned(path, clock)) continue;
    // Reached when the lock is still fresh or vanished before it could be judged; past the
    // deadline the wait gives up.
    if (clock.monotonic_ns() > deadline) return fail(unexpected(std::string(kLockBusy)));
    clock.sleep_ms(kLockPauseMs);
  }
}

// Taking the lock by value moves it in; release() frees the file, so the destructor afterwards
// does nothing.
void release_refresh_lock(RefreshLock lock) { lock.release(); }

Result<HttpResponse, HttpError> LockKeepingClient::send(const HttpRequest& request) const {
  // The request is copied so the caller's request keeps its own callback.
  HttpRequest kept = request;
  const RefreshLock* lock = &lock_;
  // Touch failures here are ignored; the lambda points at the lock, which must outlive the send.
  kept.while_waiting = [lock] { (void)lock->keep_fresh(); };
  return inner_.send(kept);
}

bool is_session_ended_code(std::string_view code) {
  for (std::string_view ended : kSessionEnded) {
    if (code == ended) return true;
  }
  return false;
}

// E.g. "openid  profile\tx" gives ["openid", "profile", "x"]; runs of white space produce no empty
// pieces, and empty input gives an empty list.
std::vector<std::string> split_scopes(std::string_view scope) {
  std::vector<std::string> out;
  std::string piece;
  size_t i = 0;
  while (i < scope.size()) {
    // A length of 0 marks a byte that starts no valid UTF-8 sequence.
    size_t len = text::utf8_sequence_length(scope.substr(i));
    bool space = false;
    if (len == 0) {
      len = 1;  // a stray byte is kept as part of the scope
    } else {
      space = text::is_unicode_whitespace(text::decode_utf8(scope.substr(i), len));
    }
    if (space) {
      if (!piece.empty()) out.push_back(std::move(piece));
      piece.clear();
    } else {
      piece.append(scope.substr(i, len));
    }
    i += len;
  }
  if (!piece.empty()) out.push_back(std::move(piece));
  return out;
}

Result<Credentials, ConnectorError> fresh_credentials(const ClientConfig& config,
                                                      const Runtime& runtime) {
  auto loaded = load_credentials(config.store.dir);
  if (!loaded) return fail(unexpected(loaded.error()));
  // Load succeeded but holds no record.
  if (!*loaded) return fail(ConnectorError::NotConnected{"no ChatGPT connection on this device"});
  std::int64_t now = to_signed_secs(runtime.clock->now_secs());
  // E.g. expires_at 1300 at now 1000 leaves 300 seconds and returns the stored record; at 1299 it
  // refreshes. saturating_sub keeps extreme values from overflowing.
  if (saturating_sub((*loaded)->expires_at, now) > 299) return std::move(**loaded);
  return refresh_credentials(config, config.store.dir, **loaded, runtime);
}

Result<Credentials, ConnectorError> refresh_credentials(const ClientConfig& config,
                                                        const std::string& dir,
                                                        const Credentials& current,
                                                        const Runtime& runtime) {
  TORV_ASSIGN(RefreshLock lock, acquire_refresh_lock(dir, runtime));
  // Reread under the lock, because another holder may have saved new tokens while this one waited.
  auto stored = load_credentials(dir);
  if (!stored) return fail(unexpected(stored.error()));
  if (!*stored) return fail(ConnectorError::NotConnected{"the ChatGPT connection was removed"});
  Credentials record = std::move(**stored);
  std::int64_t now = to_signed_secs(runtime.clock->now_secs());
  // Only a rotated refresh token with at least 301 seconds left is adopted; when the issuer does
  // not rotate, the refresh runs again.
  if (record.refresh_token != current.refresh_token &&
      saturating_sub(record.expires_at, now) >= 301) {
    return record;  // another process refreshed while this one waited
  }
  if (!record.refresh_token) {
    return fail(ConnectorError::NotConnected{"no refresh token (offline_access not granted)"});
  }
  return run_refresh_grant(config, dir, record, lock, runtime);
}

}  // namespace torv::chatgpt
