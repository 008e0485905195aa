#pragma once
// What the connector learns about the sign-in issuer: its OpenID Connect discovery
// document, its key set, and the check of the ID tokens it signs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "torv-llm/chatgpt/config.h"
#include "torv-llm/chatgpt/issuer/jwt.h"
#include "torv-llm/chatgpt/transport/http.h"

namespace torv::chatgpt {

// The issuer's discovery document.
struct Discovery {
  std::string issuer;
  std::string authorization_endpoint;
  std::string token_endpoint;
  std::string jwks_uri;
  std::optional<std::string> revocation_endpoint;
};

// The claims read from an ID token's payload.
struct IdClaims {
  std::string sub;
  std::optional<std::string> email;
  std::optional<std::string> name;
  std::optional<std::string> picture;
  std::optional<std::string> nonce;
};

// Reads a discovery document (object or five-element array); errors carry their position.
Result<Discovery> read_discovery(std::string_view text);
// Reads ID-token claims (object or five-element array); errors carry their position.
Result<IdClaims> read_id_claims(std::string_view text);

// Fetches the discovery document of `config.issuer` and checks that it names that issuer.
Result<Discovery> discover(const ClientConfig& config,
                           const HttpClient& http = default_http_client());
// Fetches the key set at `jwks_uri`.
Result<JwkSet> fetch_jwks(const std::string& jwks_uri,
                          const HttpClient& http = default_http_client());

// What an ID token is checked against.
struct IdTokenCheck {
  std::string_view id_token;
  const std::vector<Jwk>* keys = nullptr;
  std::string_view issuer;
  std::string_view client_id;
  std::string_view nonce;
  std::uint64_t now_secs = 0;  // expiry is judged by this clock reading
};

// Checks an ID token's header, key, signature, claims and nonce; returns its claims.
Result<IdClaims> verify_id_token(const IdTokenCheck& check);
// Checks an ID token against the system clock; returns its claims.
Result<IdClaims> verify_id_token(std::string_view id_token, const std::vector<Jwk>& keys,
                                 std::string_view issuer, std::string_view client_id,
                                 std::string_view nonce);

}  // namespace torv::chatgpt
