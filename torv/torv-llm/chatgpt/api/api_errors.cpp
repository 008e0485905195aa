/*
 * Turns a rejected ChatGPT API answer into a ConnectorError. rejected_answer_error reads a bounded
 * body and passes it to read_error_body. That function uses the JSON "error" object when there is
 * one, or else a top-level "detail" text. classify_api_error then decides first by the error code
 * and only after that by HTTP status. request_id_header supplies the request id that several
 * errors carry.
 */
#include "torv-llm/chatgpt/api/api_errors.h"

#include <utility>

#include "common/json/members.h"
#include "common/json/reader.h"
#include "common/text.h"

namespace torv::chatgpt {

namespace {

// Returns the string member `key` of `v`, or none.
std::optional<std::string> string_member(const json::Value& v, const char* key) {
  const std::string* found = json::string_member(v, key);
  return found ? std::optional<std::string>(*found) : std::nullopt;
}

// Returns `s` without Unicode white space at either end.
std::string trim_unicode(std::string_view s) {
  // Example: for " ab\t", begin moves past the space and end moves back past the tab, giving "ab".
  size_t begin = 0;
  size_t end = s.size();
  while (begin < end) {
    size_t len = text::utf8_sequence_length(s.substr(begin));
    // Stops at the first byte that does not start a valid sequence, or at the first character that
    // is not white space.
    if (len == 0 || !text::is_unicode_whitespace(text::decode_utf8(s.substr(begin), len))) break;
    begin += len;
  }
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t len = text::utf8_sequence_length(s.substr(start, end - start));
    // If the lead byte's sequence does not end exactly at end, the tail is a broken sequence and
    // is kept.
    if (len != end - start ||
        !text::is_unicode_whitespace(text::decode_utf8(s.substr(start), len))) {
      break;
    }
    end = start;
  }
  return std::string(s.substr(begin, end - begin));
}

// Returns the error that a known code selects, or none for any other code.
std::optional<ConnectorError> by_code(const std::string& code, const std::string& message,
                                      const std::optional<std::string>& param,
                                      const std::optional<std::string>& request_id) {
  if (code == "chatpass_v2_scope_not_authorized" ||
      code == "subscription_sharing_route_not_supported" ||
      code == "chatpass_v2_invalid_authorization_context") {
    return ConnectorError(ConnectorError::Configuration{code, message});
  }
  if (code == "subscription_sharing_invalid_user") {
    return ConnectorError(ConnectorError::NotConnected{
        "ChatGPT did not accept this account (" + code + "); request " + request_id.value_or("")});
  }
  if (code == "subscription_sharing_user_not_eligible") {
    return ConnectorError(ConnectorError::AccountNotUsable{message});
  }
  if (code == "subscription_sharing_user_unavailable" ||
      code == "subscription_sharing_usage_unavailable") {
    return ConnectorError(ConnectorError::Unavailable{request_id, code});
  }
  if (code == "subscription_sharing_usage_limit_exceeded") {
    return ConnectorError(ConnectorError::UsageLimit{USAGE_PAGE_URL, request_id});
  }
  if (code == "subscription_sharing_unsupported_capability") {
    return ConnectorError(ConnectorError::UnsupportedField{param, message});
  }
  return std::nullopt;
}

}  // namespace

// Missing code or message members read as empty strings, and param stays absent. A known code wins
// over any status, so a 500 carrying subscription_sharing_usage_limit_exceeded is a usage limit,
// not unavailability.
ConnectorError classify_api_error(const json::Value& error, std::uint16_t status,
                                  const std::optional<std::string>& request_id) {
  std::string code = string_member(error, "code").value_or("");
  std::string message = string_member(error, "message").value_or("");
  std::optional<std::string> param = string_member(error, "param");
  if (auto known = by_code(code, message, param, request_id)) return std::move(*known);
  if (status == 401) {
    return ConnectorError::NotConnected{"ChatGPT rejected the sign-in or permission (401): " +
                                        message};
  }
  if (status == 403) {
    // An empty message falls back to a fixed text that names 403.
    return ConnectorError::AccountNotUsable{message.empty() ? "access is restricted (403)"
                                                            : message};
  }
  if (status == 429) return ConnectorError::UsageLimit{USAGE_PAGE_URL, request_id};
  if (status >= 500 && status <= 599) {
    // Without a code, the reason is built from the status, so 503 gives "http_503".
    return ConnectorError::Unavailable{request_id,
                                       code.empty() ? "http_" + std::to_string(status) : code};
  }
  // Any other status joins code and message with a space and trims the result. An empty code with
  // message "bad" yields "bad", and both empty yield "".
  return ConnectorError::Unexpected{trim_unicode(code + " " + message)};
}

ConnectorError read_error_body(std::uint16_t status, std::string_view body,
                               const std::optional<std::string>& request_id) {
  // parsed stays null when the body is not JSON, so it fails the object check below.
  json::Value parsed;  // null: not JSON counts as a value that is not an object
  if (auto value = json::parse(body)) parsed = std::move(value).value();
  if (parsed.is_object()) {
    auto it = parsed.find("error");
    if (it != parsed.end() && it->is_object()) return classify_api_error(*it, status, request_id);
  }
  // Otherwise a built error object carries only a message taken from a top-level string "detail".
  // It has no code, so the status alone decides.
  json::Value stand_in = json::Value::object();
  stand_in["message"] = string_member(parsed, "detail").value_or("");
  return classify_api_error(stand_in, status, request_id);
}

// A header holding any control byte other than tab, or any byte outside printable ASCII, is
// dropped whole rather than cleaned.
std::optional<std::string> request_id_header(const HttpResponse& response) {
  std::optional<std::string> value = response.header("x-request-id");
  if (!value) return std::nullopt;
  for (unsigned char c : *value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  }
  return value;
}

ConnectorError rejected_answer_error(HttpResponse& response,
                                     const std::optional<std::string>& request_id) {
  // A failed read leaves the text empty, which read_error_body handles like any body that is not
  // JSON.
  auto body = response.read_text(kErrorBodyLimit);
  std::string text = body ? std::move(body).value() : std::string();
  // The status of an answer always fits; anything else would not be an HTTP status.
  auto status = static_cast<std::uint16_t>(response.status());
  return read_error_body(status, text, request_id);
}

}  // namespace torv::chatgpt
