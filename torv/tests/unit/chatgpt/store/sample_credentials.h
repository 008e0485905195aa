#pragma once
// The credentials record the connector tests start from.

#include <string>

#include "torv-llm/chatgpt/store/store.h"

namespace torv::testing_chatgpt {

// Returns the credentials of "user-1" at `issuer`: access token "at-0", refresh token
// "rt-0", ID token "old-id", one hour of lifetime and no scopes or times; a test sets the
// fields it is about.
inline chatgpt::Credentials sample_credentials(const std::string& issuer) {
  chatgpt::Credentials c;
  c.email = "a@example.com";
  c.issuer = issuer;
  c.subject = "user-1";
  c.client_id = "client-1";
  c.ext_agent_host_id = "urn:uuid:00000000-0000-4000-8000-000000000000";
  c.id_token = "old-id";
  c.access_token = "at-0";
  c.refresh_token = "rt-0";
  c.token_type = "Bearer";
  c.expires_in = 3600;
  return c;
}

}  // namespace torv::testing_chatgpt
