#pragma once
// The model API's failures as connector errors: an error body of a rejected answer, or
// an error object from the event stream, classified by its code first, then by status.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/value.h"
#include "torv-llm/chatgpt/config.h"
#include "torv-llm/chatgpt/transport/http.h"

namespace torv::chatgpt {

// Holds the most an error body may hold; a longer one is read as the empty text.
inline constexpr std::size_t kErrorBodyLimit = std::size_t{1} << 20;

// Returns the error of a rejected answer from its status, body text and request id.
ConnectorError read_error_body(std::uint16_t status, std::string_view body,
                               const std::optional<std::string>& request_id);

// Returns the error that `error` (normally an object with code, message and param)
// describes; `status` is 0 for errors that arrive inside the event stream.
ConnectorError classify_api_error(const json::Value& error, std::uint16_t status,
                                  const std::optional<std::string>& request_id);

// Returns the answer's x-request-id when every byte is visible ASCII or a tab, else none.
std::optional<std::string> request_id_header(const HttpResponse& response);

// Reads the body of a rejected answer (the empty text when reading fails) and classifies it.
ConnectorError rejected_answer_error(HttpResponse& response,
                                     const std::optional<std::string>& request_id);

}  // namespace torv::chatgpt
