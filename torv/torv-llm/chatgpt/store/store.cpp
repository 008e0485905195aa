/*
 * Keeps one profile's host record and credentials as files under a store root. The default profile
 * lives in the root itself and any other profile lives under profiles/<name>. Writes go through
 * save_file, which replaces a file by way of a temporary sibling. Reads go through load_file,
 * which treats a missing file as no record. load_or_create_host writes the root's record before
 * the profile's so profiles made later copy its host id. The file also holds the random source,
 * UUID host ids and the saturating time arithmetic used by the sign-in.
 */
#include "torv-llm/chatgpt/store/store.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <climits>
#include <limits>
#include <utility>

#include "common/builtins.h"
#include "common/sys/data_root.h"
#include "common/sys/env.h"
#include "common/sys/file_lock.h"
#include "common/sys/fs.h"
#include "common/sys/process.h"

namespace torv::chatgpt {

namespace {

constexpr std::string_view kHostFile = "host.json";
constexpr std::string_view kCredentialsFile = "credentials.json";
// Folders and files are for the owning user only.
constexpr unsigned kDirMode = 0700;
constexpr unsigned kFileMode = 0600;
// Store records are small; a bigger file is not one of ours, and is not read into memory.
constexpr std::size_t kRecordLimit = std::size_t{1} << 20;

// For example, host.json gets ".host.json.tmp" in the same folder, and remove_credentials relies
// on this name to clear a half-finished save.
std::string temp_path(const std::string& dir, std::string_view name) {
  return sys::join(dir, "." + std::string(name) + ".tmp");
}

// Replaces `name` in `dir` by the temporary-sibling protocol, wording each failure.
Status save_file(const std::string& dir, std::string_view name, const std::string& text) {
  // The folder is made first, so the first save of a new profile does not fail on a missing
  // directory.
  TORV_TRY(ensure_dir(dir));
  std::string path = sys::join(dir, name);
  std::string tmp = temp_path(dir, name);
  auto saved = sys::atomic_replace(path, tmp, text, kFileMode);
  if (saved) return {};
  const sys::SaveError& e = saved.error();
  // The writers' lock file stands beside the temporary file; failing to make it is
  // failing to make that.
  if (e.step == sys::SaveStep::Create || e.step == sys::SaveStep::Lock) {
    return fail(tmp + ": " + e.error.message);
  }
  return fail(e.error.message);
}

// A missing file gives an empty optional, while a read or parse failure gives an error prefixed
// with the path.
template <class T>
Result<std::optional<T>> load_file(const std::string& dir, std::string_view name,
                                   Result<T> (*read)(std::string_view)) {
  std::string path = sys::join(dir, name);
  auto text = sys::read_file(path, kRecordLimit);
  if (!text) {
    if (text.error().not_found()) return std::optional<T>{};
    return fail(path + ": " + text.error().message);
  }
  auto record = read(*text);
  if (!record) return fail(path + ": " + record.error());
  return std::optional<T>{std::move(record).value()};
}

}  // namespace

Status system_random(unsigned char* out, std::size_t size) {
  // RAND_bytes takes an int length, so a size above INT_MAX fails instead of being cut down by the
  // cast.
  if (size > static_cast<std::size_t>(INT_MAX) || RAND_bytes(out, static_cast<int>(size)) != 1) {
    char reason[256] = "unknown reason";
    // ERR_get_error returns 0 when OpenSSL queued nothing, and then the default reason stays.
    if (unsigned long code = ERR_get_error()) ERR_error_string_n(code, reason, sizeof reason);
    return fail(std::string("the random generator failed: ") + reason);
  }
  return {};
}

std::string store_root() {
  // When TORV_CHATGPT_DIR has a value, it is used as the root in place of the chatgpt folder under
  // the data root.
  if (auto dir = sys::env_value("TORV_CHATGPT_DIR")) return *dir;
  return sys::join(sys::data_root(), "chatgpt");
}

bool is_valid_profile_name(std::string_view name) {
  // Only lowercase ASCII letters, digits, '-' and '_' pass, so a name can hold neither a path
  // separator nor a dot.
  if (name.empty() || name.size() > 40) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string profile_name_error(std::string_view name) {
  return "profile name '" + std::string(name) + "' must be 1-40 characters of a-z, 0-9, - or _";
}

Result<StoreHandle> make_store_handle(std::string root, std::string profile) {
  if (!is_valid_profile_name(profile)) return fail(profile_name_error(profile));
  StoreHandle handle;
  // The default profile uses the root folder itself, so it shares the root's host record. For
  // example, root /r with profile work gives /r/profiles/work.
  handle.dir = profile == "default" ? root : sys::join(sys::join(root, "profiles"), profile);
  handle.root = std::move(root);
  handle.profile = std::move(profile);
  return handle;
}

Status ensure_dir(const std::string& dir) {
  auto made = sys::make_dirs(dir, kDirMode);
  if (!made) return fail(dir + ": " + made.error().message);
  return {};
}

Result<std::optional<HostRecord>> load_host(const std::string& dir) {
  return load_file<HostRecord>(dir, kHostFile, read_host_record);
}

Status save_host(const std::string& dir, const HostRecord& record) {
  return save_file(dir, kHostFile, write_host_record(record));
}

Result<std::optional<Credentials>> load_credentials(const std::string& dir) {
  return load_file<Credentials>(dir, kCredentialsFile, read_credentials);
}

Status save_credentials(const std::string& dir, const Credentials& record) {
  return save_file(dir, kCredentialsFile, write_credentials(record));
}

Status remove_credentials(const std::string& dir) {
  std::string path = sys::join(dir, kCredentialsFile);
  // Under the writers' lock, so a save in progress ends before its file goes; a missing
  // folder holds nothing to remove.
  auto lock = sys::FileLock::acquire(sys::replace_lock_path(path), kFileMode);
  if (!lock && lock.error().not_found()) return {};
  if (!lock) return fail(lock.error().message);
  // A save killed midway leaves the newest tokens in its temporary file.
  for (const std::string& file : {temp_path(dir, kCredentialsFile), path}) {
    auto removed = sys::remove_file(file);
    // A file that is already gone is accepted. Any other failure on the temporary file stops the
    // call before the real file is touched.
    if (!removed && !removed.error().not_found()) return fail(removed.error().message);
  }
  return {};
}

Result<HostRecord> load_or_create_host(const StoreHandle& store, const RandomSource& random) {
  TORV_ASSIGN(std::optional<HostRecord> own, load_host(store.dir));
  if (own) return std::move(*own);
  TORV_ASSIGN(std::optional<HostRecord> root_record, load_host(store.root));
  HostRecord fresh;
  // Only the host id is copied from the root; the other fields keep their defaults for this
  // profile.
  if (root_record) {
    fresh.ext_agent_host_id = std::move(root_record->ext_agent_host_id);
    TORV_TRY(save_host(store.dir, fresh));
    return fresh;
  }
  TORV_ASSIGN(fresh.ext_agent_host_id, new_host_id(random));
  // The root's record comes first, so every later profile shares this host id.
  TORV_TRY(save_host(store.root, fresh));
  TORV_TRY(save_host(store.dir, fresh));
  return fresh;
}

Result<std::string> new_host_id(const RandomSource& random) {
  // The 16 bytes become UUID text after "urn:uuid:", with a dash before bytes 4, 6, 8 and 10
  // (counting from 0), which gives the 8-4-4-4-12 grouping.
  unsigned char bytes[16];
  TORV_TRY(random(bytes, sizeof bytes));
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4 (RFC 4122)
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static const char kHex[] = "0123456789abcdef";
  std::string id = "urn:uuid:";
  for (size_t i = 0; i < sizeof bytes; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
    id.push_back(kHex[bytes[i] >> 4]);
    id.push_back(kHex[bytes[i] & 0x0F]);
  }
  return id;
}

std::vector<std::string> profile_names(const std::string& root) {
  std::vector<std::string> names;
  std::string folder = sys::join(root, "profiles");
  auto entries = sys::list_dir(folder);
  // A missing or unreadable profiles folder gives an empty list, not an error.
  if (!entries) return names;
  for (std::string& name : *entries) {
    // The rule admits only ASCII, so a name that passes is valid Unicode; it is checked
    // before the name becomes part of a path.
    if (!is_valid_profile_name(name)) continue;
    if (!sys::is_dir(sys::join(folder, name))) continue;
    names.push_back(std::move(name));
  }
  return names;
}

bool has_direct_scope(const std::vector<std::string>& scopes) {
  for (const std::string& scope : scopes) {
    if (scope == "chatgpt.tokens.use.direct") return true;
  }
  return false;
}

std::uint64_t now_secs() { return secs_from_wall_ns(sys::wall_ns()); }

std::uint64_t secs_from_wall_ns(std::int64_t wall_ns) {
  // A wall time before the epoch gives 0 instead of wrapping in the unsigned result. For example,
  // 1,500,000,000 ns truncates to 1 s.
  if (wall_ns < 0) return 0;
  return static_cast<std::uint64_t>(wall_ns / 1000000000);
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!add_overflows(a, b, sum)) return sum;
  // On overflow, b's sign gives the direction. For example, INT64_MAX + 1 gives INT64_MAX.
  return b > 0 ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t diff = 0;
  if (!sub_overflows(a, b, diff)) return diff;
  // Subtracting a negative b can only overflow upward, and subtracting a positive b only downward.
  return b < 0 ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}

std::int64_t to_signed_secs(std::uint64_t secs) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Seconds beyond INT64_MAX are held at INT64_MAX, so the stored time never turns negative.
  return static_cast<std::int64_t>(secs > kMax ? kMax : secs);
}

}  // namespace torv::chatgpt
