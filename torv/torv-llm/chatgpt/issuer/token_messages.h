#pragma once
// The two answers of the issuer's token endpoint: the token answer on success and
// the OAuth error answer (RFC 6749 section 5.2) on failure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "torv-llm/chatgpt/transport/http.h"

namespace torv::chatgpt {

// A successful token answer.
struct TokenResponse {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> id_token;
  std::string token_type = "Bearer";
  std::int64_t expires_in = 3600;
  std::optional<std::string> scope;
};

// An OAuth error answer.
struct OAuthErr {
  std::string error;
  std::optional<std::string> error_description;
};

// Reads a token answer from JSON text; errors carry the reader's position.
Result<TokenResponse> parse_token_response_text(std::string_view text);
// Reads an OAuth error answer from JSON text; errors carry the reader's position.
Result<OAuthErr> parse_oauth_error_text(std::string_view text);

// Reads the whole body of `response` as a token answer; fails with the client's error.
Result<TokenResponse, HttpError> read_token_response(HttpResponse& response);
// Reads the whole body of `response` as an OAuth error answer; fails with the client's error.
Result<OAuthErr, HttpError> read_oauth_error(HttpResponse& response);

}  // namespace torv::chatgpt
