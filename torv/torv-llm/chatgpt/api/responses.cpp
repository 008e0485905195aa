/*
 * Builds and sends one streamed request to the model API's /responses endpoint. respond first
 * settles the model: the request's own, or else the first slug from list_models, which runs its
 * own retry policy. It builds the body once, then sends it through with_api_retry, so every retry
 * resends the same body with the current token. send_responses_request checks the status before
 * handing the body to read_event_stream, and respond copies the streamed answer, usage and request
 * id into a ProviderResponse.
 */
#include "torv-llm/chatgpt/api/responses.h"

#include <utility>

#include "common/json/writer.h"
#include "torv-llm/chatgpt/api/api_errors.h"
#include "torv-llm/chatgpt/api/api_retry.h"
#include "torv-llm/chatgpt/api/models.h"

namespace torv::chatgpt {

namespace {

// With no images the content is the plain text string. With images it becomes an array: the text
// part first, then one input_image part per address in the given order.
json::Value message_content(const ChatMessage& message, const std::vector<std::string>* images) {
  if (images == nullptr) return message.text;
  json::Value parts = json::Value::array();
  json::Value text_part = json::Value::object();
  text_part["text"] = message.text;
  text_part["type"] = "input_text";
  parts.push_back(std::move(text_part));
  for (const std::string& image : *images) {
    json::Value image_part = json::Value::object();
    image_part["image_url"] = image;
    image_part["type"] = "input_image";
    parts.push_back(std::move(image_part));
  }
  return parts;
}

Result<std::string, ConnectorError> choose_model(const ClientConfig& config,
                                                 const ProviderRequest& request,
                                                 const Runtime& runtime) {
  // A given model skips the model listing, so no extra request is made.
  if (request.model) return *request.model;
  auto models = list_models(config, runtime);
  if (!models) return fail(std::move(models).error());
  if (models->empty()) {
    return fail(
        ConnectorError::AccountNotUsable{"no models are available to this ChatGPT account"});
  }
  // The first item listed wins; with the models shape, that is the first item whose visibility is
  // "list".
  return models->front().slug;
}

}  // namespace

std::string_view role_name(Role role) {
  switch (role) {
    case Role::User: return "user";
    case Role::Assistant: return "assistant";
    case Role::Developer: return "developer";
  }
  // Reached only for a value outside the three enumerators, which falls back to user.
  return "user";
}

json::Value responses_body(const ProviderRequest& request, const std::string& model) {
  // The images go to the last user message; without one they are left out.
  const ChatMessage* image_holder = nullptr;
  if (!request.images.empty()) {
    // The loop keeps overwriting, so image_holder ends at the last user message. With no user
    // message it stays null and the images are sent nowhere.
    for (const ChatMessage& message : request.messages) {
      if (message.role == Role::User) image_holder = &message;
    }
  }
  json::Value input = json::Value::array();
  for (const ChatMessage& message : request.messages) {
    json::Value item = json::Value::object();
    // Messages are matched by address, so only that one message object gets the image parts, even
    // if another has equal text.
    item["content"] =
        message_content(message, &message == image_holder ? &request.images : nullptr);
    item["role"] = std::string(role_name(message.role));
    item["type"] = "message";
    input.push_back(std::move(item));
  }
  json::Value body = json::Value::object();
  body["input"] = std::move(input);
  // The instructions key is written only when instructions are set.
  if (request.instructions) body["instructions"] = *request.instructions;
  body["model"] = model;
  body["store"] = false;
  body["stream"] = true;
  return body;
}

Result<StreamedResult, ConnectorError> send_responses_request(const std::string& api_base,
                                                              const std::string& access_token,
                                                              const json::Value& body,
                                                              const HttpClient& http) {
  HttpRequest request = HttpRequest::post_json(api_base + "/responses", json::write_compact(body));
  request.bearer(access_token).header("Accept", "text/event-stream");
  auto sent = http.send(request);
  if (!sent) return fail(to_send_error(std::move(sent).error()));
  HttpResponse& response = *sent;
  std::optional<std::string> request_id = request_id_header(response);
  if (response.status() >= 400) return fail(rejected_answer_error(response, request_id));
  // The header's request id goes into the stream reader, so errors raised by stream events carry
  // it too.
  return read_event_stream(response, std::move(request_id));
}

Result<ProviderResponse, ConnectorError> respond(const ClientConfig& config,
                                                 const ProviderRequest& request,
                                                 const Runtime& runtime) {
  auto chosen = choose_model(config, request, runtime);
  if (!chosen) return fail(std::move(chosen).error());
  std::string model = std::move(chosen).value();
  json::Value body = responses_body(request, model);

  std::optional<StreamedResult> streamed;
  // streamed is set only by a successful attempt, and with_api_retry returns none only after one,
  // so it holds a value once failure is empty.
  auto failure = with_api_retry(config, runtime, [&](const std::string& token) {
    auto result = send_responses_request(config.api_base, token, body, *runtime.http);
    if (!result) return std::optional<ConnectorError>(std::move(result).error());
    streamed = std::move(result).value();
    return std::optional<ConnectorError>();
  });
  if (failure) return fail(std::move(*failure));

  ProviderResponse response;
  // An empty model means the completed event named none as a string; the model chosen before the
  // request is used instead.
  response.model = streamed->model.empty() ? model : std::move(streamed->model);
  response.answer = std::move(streamed->answer);
  response.request_id = std::move(streamed->request_id);
  response.usage = std::move(streamed->usage);
  return response;
}

}  // namespace torv::chatgpt
