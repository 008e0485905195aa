/*
 * Makes a sign-in's random tokens and the S256 challenge of its verifier, both as unpadded
 * base64url.
 */
#include "torv-llm/chatgpt/signin/pkce.h"

#include <openssl/evp.h>

#include <vector>

#include "torv-llm/chatgpt/issuer/jwt.h"

namespace torv::chatgpt {

Result<std::string> random_token(std::size_t size, const RandomSource& random) {
  std::vector<unsigned char> bytes(size);
  // A failing source ends the call before anything is encoded.
  TORV_TRY(random(bytes.data(), bytes.size()));
  return base64url_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), size));
}

Result<std::string> pkce_challenge(std::string_view verifier) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // EVP_Digest returns 1 on success, and length then holds SHA-256's 32 bytes.
  if (EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    return fail("SHA-256 failed");
  }
  return base64url_encode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace torv::chatgpt
