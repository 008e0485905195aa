#pragma once
// The code exchange of a browser sign-in: the authorization_code grant at the issuer's
// token endpoint (RFC 6749 section 4.1.3, with the PKCE verifier of RFC 7636).

#include <string>
#include <string_view>

#include "common/result.h"
#include "torv-llm/chatgpt/issuer/token_messages.h"
#include "torv-llm/chatgpt/transport/http.h"

namespace torv::chatgpt {

// What the code exchange sends.
struct CodeGrant {
  std::string_view token_endpoint;
  std::string_view client_id;  // the resolved client id
  std::string_view code;
  std::string_view verifier;
  std::string_view redirect_uri;
};

// Why the exchange failed: the user's text, and whether the issuer refused the code.
struct ExchangeError {
  std::string text;
  bool code_refused = false;  // "invalid_grant": the registration is kept for the next try
};

// Returns the form of the grant, fields in the order they are sent.
FormFields code_grant_form(const CodeGrant& grant);
// Exchanges the code for tokens; the answer always carries an ID token.
Result<TokenResponse, ExchangeError> exchange_code(const CodeGrant& grant, const HttpClient& http);

}  // namespace torv::chatgpt
