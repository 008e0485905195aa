#pragma once
// Sign-out: revoke the profile's refresh token at the issuer (RFC 7009), delete the
// stored tokens whatever the issuer answered, and with `forget` clear the registration.

#include "common/result.h"
#include "torv-llm/chatgpt/config.h"
#include "torv-llm/chatgpt/runtime.h"

namespace torv::chatgpt {

// What a sign-out found and achieved.
struct DisconnectOutcome {
  bool had_session = false;  // credentials.json held credentials when the sign-out started
  bool revoked = false;      // the issuer confirmed the refresh token's revocation
};

// Signs the profile out; fails with a store text (or a refresh lock that stays held).
Result<DisconnectOutcome> sign_out(const ClientConfig& config, const StoreHandle& store,
                                   bool forget, const Runtime& runtime = {});

}  // namespace torv::chatgpt
