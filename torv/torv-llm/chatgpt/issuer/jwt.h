#pragma once
// A JSON Web Token verifier (RFC 7519) for RS256-signed tokens (RFC 7515, RFC 7518)
// with keys given as JSON Web Keys (RFC 7517). Its error texts are the failure-kind
// names the user sees: "InvalidSignature", "ExpiredSignature", "Base64 error: ...".

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace torv::chatgpt {

// Returns `bytes` in base64url without "=" padding.
std::string base64url_encode(std::string_view bytes);
// Decodes base64url without padding; fails with "Base64 error: {}".
Result<std::string> base64url_decode(std::string_view text);

// One JSON Web Key; only an RSA key can verify, other kinds are read and kept.
struct Jwk {
  std::optional<std::string> kid;
  std::string kty;  // "RSA", "EC", "oct" or "OKP"
  std::string n;    // RSA modulus, base64url
  std::string e;    // RSA exponent, base64url
};

// A JSON Web Key Set; the keys keep their order.
struct JwkSet {
  std::vector<Jwk> keys;
};

// Reads a key set from JSON text; a key that cannot be read makes the whole set unreadable.
Result<JwkSet> read_jwk_set(std::string_view text);

// The fields of a token header that the checks use.
struct JwtHeader {
  std::string alg;
  std::optional<std::string> kid;
};

// Reads the header of `token`; fails with "InvalidToken", "Base64 error: {}" or "JSON error: {}".
Result<JwtHeader> decode_header(std::string_view token);

// A key that signatures are checked with.
struct VerificationKey {
  std::string kty;                // the key family; only "RSA" verifies RS256
  std::shared_ptr<EVP_PKEY> rsa;  // set for a usable "RSA" key
  std::string unusable;           // why decoded RSA parameters make no key, else empty
};

// Turns a key's parameters into a verification key; fails with the decoder's text. A
// key that decodes but is no valid key fails later, in the signature check.
Result<VerificationKey> verification_key(const Jwk& key);
// Builds an RSA verification key from the raw big-endian modulus and exponent.
Result<VerificationKey> rsa_key_from_bytes(std::string_view n, std::string_view e);

// Verifies the RS256 signature of `token` with `key` and returns the decoded payload.
Result<std::string> verify_signature(std::string_view token, const VerificationKey& key);

// What the registered claims of a payload must satisfy.
struct ClaimRules {
  std::vector<std::string> required{"exp", "iss", "aud", "sub"};
  std::int64_t leeway_secs = 60;
  bool check_nbf = false;
  std::optional<std::string> issuer;    // `iss` must equal it
  std::optional<std::string> audience;  // `aud` must name it
  std::uint64_t now_secs = 0;           // the clock the times are judged by
};

// Checks the claims of a decoded payload; fails with the check's name, such as "InvalidAudience".
Status validate_claims(std::string_view payload, const ClaimRules& rules);

}  // namespace torv::chatgpt
