#pragma once
// The authorisation request of a browser sign-in: the URL that carries the whole OpenID
// Connect request (client, host, PKCE challenge, state, nonce, redirect, scopes), and
// the form of it that is shown to the user.

#include <string>
#include <string_view>
#include <vector>

#include "torv-llm/chatgpt/store/store.h"

namespace torv::chatgpt {

// The client id an unregistered host signs in with; the issuer answers with its own.
inline constexpr std::string_view kDynamicClientId = "dynamic_agent_client";
// The scopes every sign-in asks for.
inline constexpr std::string_view kSignInScope =
    "openid profile email offline_access resource.invoke chatgpt.tokens.use.direct";

// What one authorisation URL is built from.
struct AuthorizationRequest {
  std::string_view authorization_endpoint;  // from the discovery document
  const HostRecord* host = nullptr;         // the profile's registration
  std::string_view agent_name;
  std::string_view redirect_uri;
  std::string_view state;
  std::string_view nonce;
  std::string_view challenge;
  bool enable_plan = false;  // ask for consent again, so plan usage can be granted
};

// Returns the authorisation URL: the endpoint, "?" and the query pairs in their order.
std::string build_authorization_url(const AuthorizationRequest& request);

// Returns `value` percent-encoded: A-Z a-z 0-9 - . _ ~ kept, every other byte as upper-case %XX.
std::string percent_encode_value(std::string_view value);

// Returns the "&"-separated pieces of `query` with any ID token hint replaced by "REDACTED".
std::vector<std::string> redacted_query_pairs(std::string_view query);
// Returns `url` as it may be shown: its query with any ID token hint redacted.
std::string display_url(std::string_view url);

}  // namespace torv::chatgpt
