#pragma once
// The retry policy of the model API requests: fresh credentials and the plan-scope test
// first, then at most four requests, one refresh after a rejected sign-in and waits of
// one and two retry delays after temporary failures.

#include <functional>
#include <optional>
#include <string>

#include "torv-llm/chatgpt/config.h"
#include "torv-llm/chatgpt/runtime.h"

namespace torv::chatgpt {

// Sends one request with `access_token`; none on success.
using ApiAttempt = std::function<std::optional<ConnectorError>(const std::string& access_token)>;

// Runs `attempt` under the retry policy; returns none once an attempt succeeded.
std::optional<ConnectorError> with_api_retry(const ClientConfig& config, const Runtime& runtime,
                                             const ApiAttempt& attempt);

}  // namespace torv::chatgpt
