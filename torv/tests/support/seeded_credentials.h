#pragma once
// Credentials written straight into a store, for process tests of the commands that use them.

#include <cstdint>
#include <initializer_list>
#include <string>

#include "common/json/value.h"
#include "common/json/writer.h"
#include "common/sys/fs.h"
#include "common/sys/process.h"

namespace torv::support {

// Writes `path` as a credentials record of "user-1" from `issuer` with `scopes`, saved 100 s
// ago, whose access token "at-0" has `left` seconds to live; returns true when written.
inline bool write_seeded_credentials(const std::string& path, const std::string& issuer,
                                     std::initializer_list<const char*> scopes, std::int64_t left) {
  std::int64_t now = sys::wall_ns() / 1'000'000'000;
  json::OrderedValue c = json::OrderedValue::object();
  c["email"] = "a@example.com";
  c["issuer"] = issuer;
  c["subject"] = "user-1";
  c["client_id"] = "client-1";
  c["ext_agent_host_id"] = "urn:uuid:11111111-1111-4111-8111-111111111111";
  c["id_token"] = "old-id";
  c["access_token"] = "at-0";
  c["refresh_token"] = "rt-0";
  c["token_type"] = "Bearer";
  c["expires_in"] = 3600;
  json::OrderedValue list = json::OrderedValue::array();
  for (const char* s : scopes) list.push_back(s);
  c["scopes"] = list;
  c["saved_at"] = now - 100;
  c["expires_at"] = now + left;
  return sys::write_file(path, json::write_pretty(c)).has_value();
}

}  // namespace torv::support
