// Classification of the model API's error bodies and stream error objects.

#include "torv-llm/chatgpt/api/api_errors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/json/reader.h"

namespace torv::chatgpt {
namespace {

using Kind = ConnectorError::Kind;

// One row: the status and body given to read_error_body, the request id passed with them, the kind
// expected and the full display text expected.
struct Case {
  const char* name;
  int status;
  std::string body;
  std::optional<std::string> request_id;
  Kind kind;
  std::string display;
};

TEST(api_errors, read_error_body_table) {
  const std::string usage(USAGE_PAGE_URL);
  // When the body has no known code, the status decides the kind: 5xx gives Unavailable with
  // "http_<status>", 401 gives NotConnected, 403 gives AccountNotUsable, 429 gives UsageLimit and
  // any other status gives Unexpected. A known code overrides the status, and codes match only in
  // their exact letter case. The message text falls back to the code, then to detail, and a string
  // "error" member is ignored. In the letter-case row the message's leading space survives, giving
  // two spaces, while its trailing space is gone.
  const Case cases[] = {
      {"500 with an empty body", 500, "", "r1", Kind::Unavailable,
       "ChatGPT is temporarily unavailable (http_500). Try again shortly."},
      {"404 detail alone", 404, R"({"detail":"no such route"})", std::nullopt, Kind::Unexpected,
       "Unexpected response: no such route"},
      {"400 one-letter code, empty message", 400, R"({"error":{"code":"x","message":""}})",
       std::nullopt, Kind::Unexpected, "Unexpected response: x"},
      {"error member that is a string", 400, R"({"error":"boom","detail":"d"})", std::nullopt,
       Kind::Unexpected, "Unexpected response: d"},
      {"403 without a message", 403, R"({"error":{}})", std::nullopt, Kind::AccountNotUsable,
       "This ChatGPT account can't be used here: access is restricted (403)"},
      {"403 with a message", 403, R"({"error":{"message":"region"}})", std::nullopt,
       Kind::AccountNotUsable, "This ChatGPT account can't be used here: region"},
      {"401", 401, R"({"error":{"message":"bad token"}})", std::nullopt, Kind::NotConnected,
       "Not connected: ChatGPT rejected the sign-in or permission (401): bad token. Sign in with "
       "`torv connect`."},
      {"429 with request id", 429, "not json", "r9", Kind::UsageLimit,
       "ChatGPT plan usage limit reached. Manage usage: " + usage + " (request r9)"},
      {"code wins over 401", 401,
       R"({"error":{"code":"subscription_sharing_usage_limit_exceeded"}})", std::nullopt,
       Kind::UsageLimit, "ChatGPT plan usage limit reached. Manage usage: " + usage},
      {"502 keeps its code", 502, R"({"error":{"code":"overloaded"}})", std::nullopt,
       Kind::Unavailable, "ChatGPT is temporarily unavailable (overloaded). Try again shortly."},
      {"code in other letter case", 418,
       R"({"error":{"code":"Subscription_sharing_invalid_user","message":" m "}})", std::nullopt,
       Kind::Unexpected, "Unexpected response: Subscription_sharing_invalid_user  m"},
      {"invalid user without request id", 400,
       R"({"error":{"code":"subscription_sharing_invalid_user"}})", std::nullopt,
       Kind::NotConnected,
       "Not connected: ChatGPT did not accept this account (subscription_sharing_invalid_user); "
       "request . Sign in with `torv connect`."},
      {"not eligible keeps an empty message", 400,
       R"({"error":{"code":"subscription_sharing_user_not_eligible"}})", std::nullopt,
       Kind::AccountNotUsable, "This ChatGPT account can't be used here: "},
      {"usage unavailable", 400, R"({"error":{"code":"subscription_sharing_usage_unavailable"}})",
       "r2", Kind::Unavailable,
       "ChatGPT is temporarily unavailable (subscription_sharing_usage_unavailable). Try again "
       "shortly."},
      {"unsupported capability without param", 400,
       R"({"error":{"code":"subscription_sharing_unsupported_capability","message":"no images","param":7}})",
       std::nullopt, Kind::UnsupportedField, "Unsupported request field ?: no images"},
      {"configuration code", 400,
       R"({"error":{"code":"chatpass_v2_scope_not_authorized","message":"scope"}})", std::nullopt,
       Kind::Configuration,
       "Connector configuration problem (chatpass_v2_scope_not_authorized): scope"},
      {"unicode blanks trimmed", 409, "{\"detail\":\"\xE2\x80\x83gone\xC2\xA0\"}", std::nullopt,
       Kind::Unexpected, "Unexpected response: gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The status is narrowed to uint16 because read_error_body takes a 16-bit status.
    ConnectorError error =
        read_error_body(static_cast<std::uint16_t>(c.status), c.body, c.request_id);
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(connector_error_text(error), c.display);
  }
}

TEST(api_errors, rejected_bodies_are_read_as_text_with_bad_bytes_replaced) {
  // Each invalid byte sequence becomes this replacement character: one for a stray byte, one for a
  // cut sequence and three for an encoded surrogate. Valid multi-byte text passes through
  // unchanged.
  const std::string fffd = "\xEF\xBF\xBD";
  struct BodyCase {
    const char* name;
    int status;
    std::string body;
    std::string display;
  } cases[] = {
      {"a stray byte in the message", 403, "{\"error\":{\"message\":\"bad \xFF byte\"}}",
       "This ChatGPT account can't be used here: bad " + fffd + " byte"},
      {"a cut sequence in the detail", 404, "{\"detail\":\"gone \xE2\x80\"}",
       "Unexpected response: gone " + fffd},
      {"an encoded surrogate in the code", 400,
       "{\"error\":{\"code\":\"c\xED\xA0\x80\",\"message\":\"m\"}}",
       "Unexpected response: c" + fffd + fffd + fffd + " m"},
      {"valid text unchanged", 403, "{\"error\":{\"message\":\"caf\xC3\xA9\"}}",
       "This ChatGPT account can't be used here: caf\xC3\xA9"},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The body reaches rejected_answer_error as raw bytes inside a response, not as parsed JSON.
    HttpResponse response = make_response(c.status, "u", c.body);
    EXPECT_EQ(connector_error_text(rejected_answer_error(response, std::nullopt)), c.display);
  }
}

TEST(api_errors, request_id_travels_with_the_kinds_that_hold_it) {
  // Unavailable keeps the request id even though its display text does not show it.
  ConnectorError unavailable = read_error_body(503, "", "rid-7");
  ASSERT_NE(unavailable.get<ConnectorError::Unavailable>(), nullptr);
  EXPECT_EQ(unavailable.get<ConnectorError::Unavailable>()->request_id, "rid-7");
  // Status 0 is the stream case. The request id is placed into the NotConnected detail text.
  ConnectorError invalid_user = classify_api_error(
      json::parse(R"({"code":"subscription_sharing_invalid_user"})").value(), 0, "rid-8");
  EXPECT_EQ(
      invalid_user.get<ConnectorError::NotConnected>()->detail,
      "ChatGPT did not accept this account (subscription_sharing_invalid_user); request rid-8");
}

TEST(api_errors, stream_errors_use_their_code_at_status_zero) {
  // At status 0 only the code can choose the kind, and here it is a usage-limit code.
  auto limit = classify_api_error(
      json::parse(R"({"code":"subscription_sharing_usage_limit_exceeded"})").value(), 0,
      std::nullopt);
  EXPECT_EQ(limit.kind(), Kind::UsageLimit);
  // A stream error that is not an object gives Unexpected with empty text.
  auto other = classify_api_error(json::Value("not an object"), 0, std::nullopt);
  EXPECT_EQ(connector_error_text(other), "Unexpected response: ");
}

TEST(api_errors, request_id_header_only_when_printable) {
  struct IdCase {
    std::string value;
    std::optional<std::string> want;
  };
  // The value is returned when it is printable ASCII or a tab, and an empty value counts. A
  // control byte, DEL or any non-ASCII byte gives nullopt.
  const IdCase cases[] = {{"abc-1", "abc-1"},
                          {"", ""},
                          {"a\tb", "a\tb"},
                          {"a\x01", std::nullopt},
                          {"caf\xC3\xA9", std::nullopt},
                          {"a\x7F", std::nullopt}};
  for (const IdCase& c : cases) {
    SCOPED_TRACE(c.value);
    HttpResponse response = make_response(200, "u", "", {{"X-Request-Id", c.value}});
    EXPECT_EQ(request_id_header(response), c.want);
  }
  // A response without the header also gives nullopt, not an empty string.
  EXPECT_EQ(request_id_header(make_response(200, "u", "")), std::nullopt);
}

}  // namespace
}  // namespace torv::chatgpt
