#pragma once
// One request of chat messages to the model API, answered as an event stream.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.h"
#include "common/result.h"
#include "torv-llm/chatgpt/api/sse.h"
#include "torv-llm/chatgpt/config.h"
#include "torv-llm/chatgpt/runtime.h"

namespace torv::chatgpt {

// Names the author of a message.
enum class Role : std::uint8_t { User, Assistant, Developer };

// Holds one message of a request.
struct ChatMessage {
  std::string text;
  Role role = Role::User;
};

// Holds what `respond` sends.
struct ProviderRequest {
  std::vector<ChatMessage> messages;
  std::vector<std::string> images;  // image addresses, attached to the last user message
  std::optional<std::string> model;
  std::optional<std::string> instructions;
};

// Holds what `respond` returns.
struct ProviderResponse {
  std::string model;  // the model the API reported, else the one requested
  std::string answer;
  std::optional<std::string> request_id;
  std::optional<json::Value> usage;
  std::string_view provider = "chatgpt";
};

// Returns the role's JSON name.
std::string_view role_name(Role role);
// Returns the request body for `request` with `model`: keys in ascending order, "store"
// false and "stream" true.
json::Value responses_body(const ProviderRequest& request, const std::string& model);

// Answers `request`: picks the model (the first listed one when none is given), then
// sends the request under the retry policy and reads the streamed answer.
Result<ProviderResponse, ConnectorError> respond(const ClientConfig& config,
                                                 const ProviderRequest& request,
                                                 const Runtime& runtime = {});
// Sends one responses request with `body` to `api_base` and reads its event stream.
Result<StreamedResult, ConnectorError> send_responses_request(const std::string& api_base,
                                                              const std::string& access_token,
                                                              const json::Value& body,
                                                              const HttpClient& http);

}  // namespace torv::chatgpt
