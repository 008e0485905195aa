#include "drel/engine/index/deletion_cache.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "common/sys/env.h"
#include "common/sys/fs.h"
#include "common/sys/mapped_file.h"
#include "common/sys/process.h"
#include "drel/engine/index/cache_files.h"

namespace torv::drel::engine {

namespace {

constexpr std::string_view kCachePrefix = "drel-symspell-";
constexpr std::string_view kCacheSuffix = ".bin";
constexpr std::string_view kStampPrefix = "drel-index-";
constexpr std::string_view kStampSuffix = ".ok";
bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string hex16(std::uint64_t value) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(value));
  return hex;
}

std::string stamp_name(std::uint64_t fingerprint) {
  return std::string(kStampPrefix) + hex16(fingerprint) + std::string(kStampSuffix);
}

std::string stamp_path(const std::string& folder, std::uint64_t fingerprint) {
  return sys::join(folder, stamp_name(fingerprint));
}

std::string cache_path(const std::string& folder, std::uint64_t fingerprint) {
  return sys::join(folder, deletion_cache_file_name(fingerprint));
}

std::string temp_path(const std::string& path) {
  return path.substr(0, path.size() - 3) + "tmp" + std::to_string(sys::process_id());
}

// Deletes the cache files and stamps of other vocabularies, and temporary files of either
// kind that were left over an hour ago. Only regular files go: a folder or a link that
// merely carries such a name is not ours to remove.
void remove_other_caches(const std::string& folder, std::uint64_t fingerprint) {
  auto names = sys::list_dir(folder);
  if (!names) return;
  const std::string keep = deletion_cache_file_name(fingerprint);
  const std::string keep_stamp = stamp_name(fingerprint);
  for (const std::string& name : *names) {
    const bool cache = starts_with(name, kCachePrefix);
    if (!cache && !starts_with(name, kStampPrefix)) continue;
    const std::string path = sys::join(folder, name);
    bool remove = false;
    if (is_temp_name(name)) {
      remove = is_stale(path);
    } else if (cache) {
      remove = ends_with(name, kCacheSuffix) && name != keep;
    } else {
      remove = ends_with(name, kStampSuffix) && name != keep_stamp;
    }
    if (remove && sys::is_regular_file_nofollow(path)) (void)sys::remove_file(path);
  }
}

// Writes the records of `build` into the new file `tmp` through a mapping and returns the
// index read back from it, mapped anew so that only the pages a lookup needs count toward
// the process's memory; none (and no file) when the file system cannot take it that way.
std::optional<DeletionIndex> build_in_file(const DeletionIndexBuild& build,
                                           const std::string& tmp) {
  (void)sys::remove_file(tmp);
  auto out = sys::MappedOutput::create(tmp, build.max_bytes());
  std::optional<DeletionIndex> index;
  if (out) {
    const std::size_t bytes = out->size() == 0 ? 0 : build.write(out->data());
    if (out->finish(bytes)) {
      auto mapped = sys::MappedFile::open(tmp);
      if (mapped) {
        if (auto read = DeletionIndex::from_mapping(std::move(mapped).value()))
          index = std::move(read).value();
      }
    }
  }
  if (!index) (void)sys::remove_file(tmp);
  return index;
}

}  // namespace

std::optional<std::string> deletion_cache_folder(const std::optional<std::string>& cache_dir,
                                                 const std::optional<std::string>& app_data) {
  if (cache_dir && !cache_dir->empty()) return cache_dir;
  if (app_data && !app_data->empty()) return sys::join(sys::join(*app_data, "TORV"), "cache");
  return std::nullopt;
}

std::optional<std::string> deletion_cache_folder() {
  return deletion_cache_folder(sys::env_nonempty("DREL_CACHE_DIR"), sys::local_app_data());
}

std::string deletion_cache_file_name(std::uint64_t fingerprint) {
  return std::string(kCachePrefix) + hex16(fingerprint) + std::string(kCacheSuffix);
}

Result<DeletionIndex> read_deletion_cache(
    const std::string& folder, std::uint64_t fingerprint,
    const std::function<std::vector<std::uint64_t>()>& freqs) {
  const std::string path = sys::join(folder, deletion_cache_file_name(fingerprint));
  auto file = sys::MappedFile::open(path);
  if (!file) return fail(file.error().message);
  const sys::FileIdentity identity = file->identity();
  TORV_ASSIGN(DeletionIndex index, DeletionIndex::from_mapping(std::move(file).value()));
  if (known_checked(stamp_path(folder, fingerprint), identity)) return index;
  TORV_TRY(index.check(freqs()));
  remember_checked(stamp_path(folder, fingerprint), path);
  return index;
}

// The index is written once, into the page cache that the file's mapping shares, instead of
// filled in memory of our own and then copied into the file. A rename that fails leaves the
// index readable from the unlinked temporary file.
DeletionIndex build_deletion_cache(const std::string& folder, std::uint64_t fingerprint,
                                   const IndexWords& words) {
  const DeletionIndexBuild build(words);
  (void)sys::make_dirs(folder);
  const std::string path = cache_path(folder, fingerprint);
  const std::string tmp = temp_path(path);
  std::optional<DeletionIndex> index = build_in_file(build, tmp);
  if (!index) {
    DeletionIndex built = build_deletion_index(build);
    write_deletion_cache(folder, fingerprint, built);
    return built;
  }
  if (!sys::rename_over(tmp, path)) {
    (void)sys::remove_file(tmp);
    return std::move(*index);
  }
  remember_checked(stamp_path(folder, fingerprint), path);
  remove_other_caches(folder, fingerprint);
  return std::move(*index);
}

// Writes through a temporary file of this process, then renames it over the cache file;
// after a failure our own temporary file is removed, as nobody else can use it. No flush
// to disk: a power loss can at worst leave records that mislead the search, and word ids
// are checked where they are used.
void write_deletion_cache(const std::string& folder, std::uint64_t fingerprint,
                          const DeletionIndex& index) {
  (void)sys::make_dirs(folder);
  const std::string path = cache_path(folder, fingerprint);
  const std::string tmp = temp_path(path);
  if (!write_new_file(tmp, index.records()) || !sys::rename_over(tmp, path)) {
    (void)sys::remove_file(tmp);
    return;
  }
  remember_checked(stamp_path(folder, fingerprint), path);
  remove_other_caches(folder, fingerprint);
}

}  // namespace torv::drel::engine
