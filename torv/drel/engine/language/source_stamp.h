#pragma once
// Remembers, in the cache folder, which language files a run last read whole and found
// good, by their identity (device, inode, size, modification and change times), and the
// key of the image made from them. A later run whose files all still have those
// identities maps the image without reading the files again; any write to a file changes
// its change time, so a changed file is always read whole and checked as before.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/sys/mapped_file.h"

namespace torv::drel::engine {

// The identities of the four language files (vocab, bigrams, context unigrams, context
// bigrams) in that order; none where the file could not be read.
using SourceIdentities = std::array<std::optional<sys::FileIdentity>, 4>;

// What a stamp records: the files as they were read, when the reading began, and the key.
struct SourceStamp {
  SourceIdentities files;
  std::int64_t read_at_ns = 0;
  std::uint64_t key = 0;
};

// Returns the stamp file's path for the language folder `language_folder`.
std::string source_stamp_path(const std::string& cache_folder, const std::string& language_folder);

// Returns the identities the four files of `language_folder` have now (none where a file
// cannot be examined).
SourceIdentities current_identities(const std::string& language_folder);

// Returns the stamp's key when `now` equals what it records and every file was last
// changed well before the reading began (a change within the file system's time step of
// the reading could otherwise go unseen).
std::optional<std::uint64_t> trusted_key(const SourceStamp& stamp, const SourceIdentities& now);

// Reads the stamp at `path`; none when it is missing or not a stamp.
std::optional<SourceStamp> read_source_stamp(const std::string& path);
// Writes `stamp` to `path`, replacing it atomically; failures are absorbed.
void write_source_stamp(const std::string& path, const SourceStamp& stamp);

}  // namespace torv::drel::engine
