/*
 * Fetches the account's model list from the model API and turns either of two answer shapes into
 * ModelInfo items. list_models runs fetch_models inside with_api_retry and keeps the list from the
 * attempt that succeeded. fetch_models sends one GET to api_base/models with a bearer token and
 * turns a status of 400 or more into the rejected-answer error. Otherwise it parses the body and
 * reads a "models" array with listed_model_items, or else a "data" array with data_model_items.
 */
#include "torv-llm/chatgpt/api/models.h"

#include <optional>
#include <utility>

#include "common/json/members.h"
#include "common/json/reader.h"
#include "torv-llm/chatgpt/api/api_errors.h"
#include "torv-llm/chatgpt/api/api_retry.h"

namespace torv::chatgpt {

std::vector<ModelInfo> listed_model_items(const json::Value& models) {
  std::vector<ModelInfo> out;
  if (!models.is_array()) return out;
  for (const json::Value& item : models) {
    if (!item.is_object()) continue;
    auto visibility = item.find("visibility");
    auto slug = item.find("slug");
    // Only items whose visibility equals "list" are kept; an item with no visibility is skipped
    // like one with any other value.
    if (visibility == item.end() || *visibility != "list") continue;
    if (slug == item.end() || !slug->is_string()) continue;
    ModelInfo info;
    info.slug = slug->get<std::string>();
    auto name = item.find("display_name");
    // The display name falls back to the slug, so {"slug":"a","visibility":"list"} gives slug "a"
    // and display name "a".
    info.display_name =
        name != item.end() && name->is_string() ? name->get<std::string>() : info.slug;
    out.push_back(std::move(info));
  }
  return out;
}

std::vector<ModelInfo> data_model_items(const json::Value& data) {
  std::vector<ModelInfo> out;
  if (!data.is_array()) return out;
  for (const json::Value& item : data) {
    if (!item.is_object()) continue;
    auto id = item.find("id");
    if (id == item.end() || !id->is_string()) continue;
    // This shape carries no display name, so the id fills both fields.
    out.push_back({id->get<std::string>(), id->get<std::string>()});
  }
  return out;
}

Result<std::vector<ModelInfo>, ConnectorError> fetch_models(const std::string& api_base,
                                                            const std::string& access_token,
                                                            const HttpClient& http) {
  HttpRequest request = HttpRequest::get(api_base + "/models");
  request.bearer(access_token);
  auto sent = http.send(request);
  if (!sent) return fail(to_send_error(std::move(sent).error()));
  HttpResponse& response = *sent;
  std::optional<std::string> request_id = request_id_header(response);
  // The status is judged before this function reads anything; rejected_answer_error reads the
  // error body itself.
  if (response.status() >= 400) return fail(rejected_answer_error(response, request_id));
  auto body = response.read_text(kModelsBodyLimit);
  // A cut or oversized body is named as such rather than parsed as an empty text.
  if (!body) return fail(ConnectorError::Unexpected{"models: " + body.error().description()});
  auto parsed = json::parse(*body);
  if (!parsed) return fail(ConnectorError::Unexpected{"models: " + parsed.error()});
  // When a models array is found, data is never looked at.
  if (const json::Value* models = json::array_member(*parsed, "models"))
    return listed_model_items(*models);
  if (const json::Value* data = json::array_member(*parsed, "data")) return data_model_items(*data);
  return fail(ConnectorError::Unexpected{"models response had neither `models` nor `data`"});
}

Result<std::vector<ModelInfo>, ConnectorError> list_models(const ClientConfig& config,
                                                           const Runtime& runtime) {
  std::vector<ModelInfo> models;
  // The attempt may run up to four times. models is written only on a success, and with_api_retry
  // returns none only after a successful attempt, so the vector returned is that attempt's list.
  auto failure = with_api_retry(config, runtime, [&](const std::string& token) {
    auto fetched = fetch_models(config.api_base, token, *runtime.http);
    if (!fetched) return std::optional<ConnectorError>(std::move(fetched).error());
    models = std::move(fetched).value();
    return std::optional<ConnectorError>();
  });
  if (failure) return fail(std::move(*failure));
  return models;
}

}  // namespace torv::chatgpt
