#pragma once
// The models that the signed-in account may use, as the model API lists them.

#include <cstddef>
#include <string>
#include <vector>

#include "common/json/value.h"
#include "common/result.h"
#include "torv-llm/chatgpt/config.h"
#include "torv-llm/chatgpt/runtime.h"

namespace torv::chatgpt {

// Describes one usable model.
struct ModelInfo {
  std::string slug;
  std::string display_name;
};

// Holds the most a model-list answer may hold.
inline constexpr std::size_t kModelsBodyLimit = std::size_t{8} << 20;

// Lists the account's models under the retry policy.
Result<std::vector<ModelInfo>, ConnectorError> list_models(const ClientConfig& config,
                                                           const Runtime& runtime = {});
// Sends one model-list request to `api_base` with `access_token`.
Result<std::vector<ModelInfo>, ConnectorError> fetch_models(const std::string& api_base,
                                                            const std::string& access_token,
                                                            const HttpClient& http);
// Returns the items of a "models" array that are listed and carry a slug, in order.
std::vector<ModelInfo> listed_model_items(const json::Value& models);
// Returns the items of a "data" array that carry an id, in order.
std::vector<ModelInfo> data_model_items(const json::Value& data);

}  // namespace torv::chatgpt
