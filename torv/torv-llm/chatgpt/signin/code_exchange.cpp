/*
 * Sends the authorization_code grant to the token endpoint and turns each way it can fail into an
 * ExchangeError carrying the user's text. exchange_code builds the form with code_grant_form and
 * posts it through the HttpClient. A non-success status goes to rejected, which reads the body and
 * sets code_refused only for invalid_grant. A success is kept only when it holds an ID token.
 */
#include "torv-llm/chatgpt/signin/code_exchange.h"

#include <utility>

#include "common/text.h"
#include "torv-llm/chatgpt/config.h"

namespace torv::chatgpt {

namespace {

// Limits how much of a body that is not an OAuth error is shown as the description.
constexpr size_t kDescriptionChars = 300;

Failure<ExchangeError> failed(std::string text, bool code_refused = false) {
  return fail(ExchangeError{std::move(text), code_refused});
}

// Returns the first `count` characters (not bytes) of valid UTF-8 `s`.
std::string first_chars(std::string_view s, size_t count) {
  // A zero length still advances one byte, so the loop always ends. For example, count 2 on "aé!"
  // stops at i = 3, after 'a' and the two-byte 'é'.
  size_t i = 0;
  for (size_t n = 0; n < count && i < s.size(); ++n) {
    size_t len = text::utf8_sequence_length(s.substr(i));
    i += len == 0 ? 1 : len;
  }
  return std::string(s.substr(0, i));
}

// Turns a rejected exchange into its text: the OAuth error when the body holds one,
// else the start of the body as the description.
ExchangeError rejected(HttpResponse& response) {
  // A body that cannot be read counts as empty, so the message still reports the status.
  auto body = response.read_text(kIssuerBodyLimit);
  std::string body_text = body ? std::move(body).value() : std::string();
  auto parsed = parse_oauth_error_text(body_text);
  OAuthErr answer =
      parsed ? std::move(parsed).value() : OAuthErr{"", first_chars(body_text, kDescriptionChars)};
  std::string status = status_with_reason(response.status());
  // Only invalid_grant sets code_refused, which lets redeem_code keep a newly issued client id.
  if (answer.error == "invalid_grant") {
    return ExchangeError{"The sign-in code was not accepted (" + status + ", invalid_grant: " +
                             answer.error_description.value_or("no description") +
                             "). The issued client id is saved; please connect again.",
                         true};
  }
  // Trimming drops the trailing space that is left when the description or the error is empty.
  std::string message = "token exchange failed (" + status + "): " + answer.error + " " +
                        answer.error_description.value_or("");
  return ExchangeError{std::string(text::trim_whitespace(message)), false};
}

}  // namespace

FormFields code_grant_form(const CodeGrant& grant) {
  return {{"grant_type", "authorization_code"},
          {"client_id", std::string(grant.client_id)},
          {"code", std::string(grant.code)},
          {"code_verifier", std::string(grant.verifier)},
          {"redirect_uri", std::string(grant.redirect_uri)},
          {"resource", std::string(DEFAULT_API_BASE)}};
}

Result<TokenResponse, ExchangeError> exchange_code(const CodeGrant& grant, const HttpClient& http) {
  HttpRequest request =
      HttpRequest::post_form(std::string(grant.token_endpoint), code_grant_form(grant));
  auto response = http.send(request);
  if (!response) return failed("token request: " + response.error().description());
  if (!response->is_success()) return fail(rejected(*response));
  auto answer = read_token_response(*response);
  if (!answer) return failed("token response: " + answer.error().description());
  if (!answer->id_token) return failed("token response has no id_token");
  return std::move(answer).value();
}

}  // namespace torv::chatgpt
