#pragma once
// Random tokens and the PKCE challenge of a sign-in attempt (RFC 7636, method S256).

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.h"
#include "torv-llm/chatgpt/store/store.h"

namespace torv::chatgpt {

// Returns `size` random bytes from `random` in base64url without padding.
Result<std::string> random_token(std::size_t size, const RandomSource& random = system_random);
// Returns the SHA-256 digest of the verifier text in base64url without padding.
Result<std::string> pkce_challenge(std::string_view verifier);

}  // namespace torv::chatgpt
