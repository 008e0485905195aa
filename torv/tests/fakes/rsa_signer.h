#pragma once
// RSA keys made by the test itself, for signing ID tokens (RS256) the way an issuer does.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/value.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace torv::fakes {

// Returns `bytes` in base64url without padding.
std::string b64url(std::string_view bytes);

// An RSA key pair that signs compact JSON Web Tokens.
class RsaSigner {
 public:
  // Generates a new key of `bits` bits; aborts the test program when OpenSSL fails.
  static RsaSigner generate(int bits = 2048);

  // Returns the public modulus in base64url.
  std::string n() const;
  // Returns the public exponent in base64url.
  std::string e() const;
  // Returns the public key as a JSON Web Key, with `kid` when given.
  json::Value jwk(const std::optional<std::string>& kid) const;
  // Returns header.payload.signature with the RS256 signature of the first two parts.
  std::string sign(const json::Value& header, const json::Value& payload) const;
  // Returns the RS256 signature of `data` (raw bytes).
  std::string signature(std::string_view data) const;

 private:
  std::shared_ptr<EVP_PKEY> key_;
};

// Returns one of a few keys generated once per test program (index 0, 1, ...).
const RsaSigner& test_key(int index);

}  // namespace torv::fakes
