#pragma once
// The credential store: one folder per connector profile holding the host record
// (host.json) and, while signed in, the account's tokens (credentials.json). Every
// operation goes to the disk; nothing is kept between calls.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "torv-llm/chatgpt/config.h"

namespace torv::chatgpt {

// Holds the registration record of one profile (host.json), fields in file order.
struct HostRecord {
  std::string ext_agent_host_id;
  std::optional<std::string> client_id;
  std::optional<std::string> subject;
  std::optional<std::string> email;
  bool plan_welcome_shown = false;
};

// Holds the token record of one signed-in profile (credentials.json), in file order.
struct Credentials {
  std::optional<std::string> email;
  std::string issuer;
  std::string subject;
  std::string client_id;
  std::string ext_agent_host_id;
  std::string id_token;
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::string token_type;
  std::int64_t expires_in = 0;
  std::vector<std::string> scopes;
  std::int64_t saved_at = 0;
  std::int64_t expires_at = 0;
};

// Fills `out` with `size` random bytes, or fails with a text.
using RandomSource = std::function<Status(unsigned char* out, std::size_t size)>;

// Draws bytes from the operating system's cryptographically secure generator.
Status system_random(unsigned char* out, std::size_t size);

// Returns the store root: TORV_CHATGPT_DIR as it is (even empty), else the data root
// joined with "chatgpt".
std::string store_root();
// Returns true for a name of 1 to 40 bytes of a-z, 0-9, '-' and '_'.
bool is_valid_profile_name(std::string_view name);
// Returns the name-rule failure text for `name`.
std::string profile_name_error(std::string_view name);
// Returns the handle of `profile` under `root`; fails with the name-rule text before
// any path is formed, so no name can point outside the root.
Result<StoreHandle> make_store_handle(std::string root, std::string profile);

// Creates `dir` and its missing parents (owner-only); an existing folder is success.
Status ensure_dir(const std::string& dir);

// Returns the profile's host record, none when host.json does not exist.
Result<std::optional<HostRecord>> load_host(const std::string& dir);
// Replaces host.json in `dir` atomically.
Status save_host(const std::string& dir, const HostRecord& record);
// Returns the profile's credentials, none when credentials.json does not exist.
Result<std::optional<Credentials>> load_credentials(const std::string& dir);
// Replaces credentials.json in `dir` atomically.
Status save_credentials(const std::string& dir, const Credentials& record);
// Deletes credentials.json in `dir`; a missing file is success.
Status remove_credentials(const std::string& dir);

// Returns the profile's host record, creating it (and the root's) when missing.
Result<HostRecord> load_or_create_host(const StoreHandle& store,
                                       const RandomSource& random = system_random);
// Returns a new "urn:uuid:" host id with a version-4 UUID.
Result<std::string> new_host_id(const RandomSource& random = system_random);

// Returns the valid profile names of the folders under root/profiles, unsorted.
std::vector<std::string> profile_names(const std::string& root);

// Returns true when `scopes` grant plan usage ("chatgpt.tokens.use.direct").
bool has_direct_scope(const std::vector<std::string>& scopes);

// Returns the system clock in whole seconds since the Unix epoch, 0 before it.
std::uint64_t now_secs();
// Returns whole seconds for a wall-clock reading in nanoseconds, 0 before the epoch.
std::uint64_t secs_from_wall_ns(std::int64_t wall_ns);

// Returns a + b, held at the signed 64-bit limits instead of overflowing.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);
// Returns a - b, held at the signed 64-bit limits instead of overflowing.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b);
// Returns `secs` as a signed 64-bit time, held at its maximum.
std::int64_t to_signed_secs(std::uint64_t secs);

// Returns the record in the written form (pretty, field order, no final line feed).
std::string write_host_record(const HostRecord& record);
// Returns the record in the written form (pretty, field order, no final line feed).
std::string write_credentials(const Credentials& record);
// Reads a host record (object or array form); errors carry their position.
Result<HostRecord> read_host_record(std::string_view text);
// Reads credentials (object or array form); errors carry their position.
Result<Credentials> read_credentials(std::string_view text);

}  // namespace torv::chatgpt
