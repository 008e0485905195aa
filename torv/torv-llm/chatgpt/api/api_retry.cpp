#include "torv-llm/chatgpt/api/api_retry.h"

#include <cstdint>
#include <utility>

#include "torv-llm/chatgpt/issuer/token.h"
#include "torv-llm/chatgpt/store/store.h"

namespace torv::chatgpt {

namespace {

constexpr int kMostRequests = 4;

bool is_temporary(ConnectorError::Kind kind) {
  return kind == ConnectorError::Kind::Unavailable || kind == ConnectorError::Kind::Network;
}

}  // namespace

std::optional<ConnectorError> with_api_retry(const ClientConfig& config, const Runtime& runtime,
                                             const ApiAttempt& attempt) {
  auto fresh = fresh_credentials(config, runtime);
  if (!fresh) return std::move(fresh).error();
  Credentials credentials = std::move(fresh).value();
  // Judged once, on the first credentials: a refresh does not widen what was granted.
  if (!has_direct_scope(credentials.scopes))
    return ConnectorError(ConnectorError::PlanNotEnabled{});

  bool refreshed = false;
  for (int request = 1;; ++request) {
    std::optional<ConnectorError> failure = attempt(credentials.access_token);
    if (!failure || request == kMostRequests) return failure;
    ConnectorError::Kind kind = failure->kind();
    if (kind == ConnectorError::Kind::NotConnected) {
      if (refreshed) return failure;
      auto renewed = refresh_credentials(config, config.store.dir, credentials, runtime);
      if (!renewed) return std::move(renewed).error();
      credentials = std::move(renewed).value();
      refreshed = true;
      continue;
    }
    // Temporary failures wait one delay after the first request, two after the second,
    // and the third is the last one they get.
    if (!is_temporary(kind) || request >= 3) return failure;
    std::uint64_t wait = request == 1 ? config.retry_delay_ms : 2 * config.retry_delay_ms;
    runtime.clock->sleep_ms(static_cast<std::int64_t>(wait));
  }
}

}  // namespace torv::chatgpt
