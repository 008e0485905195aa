#pragma once
// The deletion index's cache file "drel-symspell-{fingerprint}.bin" in the cache folder:
// the index records as they lie in memory, read by mapping, written through a temporary
// file of this process. A file that passed the full check once is remembered by its
// identity in "drel-index-{fingerprint}.ok", so a later run maps it without reading it
// through; word ids are still checked where they are used.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "drel/engine/index/deletion_index.h"

namespace torv::drel::engine {

// Returns the cache folder from the values of DREL_CACHE_DIR and of the local application
// data folder: the first when set and not empty, else "TORV/cache" under the second.
std::optional<std::string> deletion_cache_folder(const std::optional<std::string>& cache_dir,
                                                 const std::optional<std::string>& app_data);
// Returns the cache folder of the environment.
std::optional<std::string> deletion_cache_folder();
// Returns the cache file's name for `fingerprint`: "drel-symspell-{16 hex}.bin".
std::string deletion_cache_file_name(std::uint64_t fingerprint);

// Reads the cache file of `fingerprint` in `folder` for words with the frequencies that
// `freqs` gives; a file not yet known to be sound is checked in full first (only then are
// the frequencies asked for).
Result<DeletionIndex> read_deletion_cache(const std::string& folder, std::uint64_t fingerprint,
                                          const std::function<std::vector<std::uint64_t>()>& freqs);
// Builds the index of `words` straight into the cache file of `fingerprint` in `folder` and
// returns it read from there, then removes the caches of other vocabularies; where the file
// cannot be made so, builds in memory and writes as write_deletion_cache does. Failures of
// the cache are absorbed: the index is always returned.
DeletionIndex build_deletion_cache(const std::string& folder, std::uint64_t fingerprint,
                                   const IndexWords& words);
// Writes `index` as the cache file of `fingerprint` in `folder`, then removes the caches of
// other vocabularies and temporary files left over an hour ago; failures are absorbed.
void write_deletion_cache(const std::string& folder, std::uint64_t fingerprint,
                          const DeletionIndex& index);

}  // namespace torv::drel::engine
