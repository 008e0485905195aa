#pragma once
// The compiled language image: the parsed tables of one set of language files (words,
// frequencies, length lists, skeleton groups, pair counts, the context model) frozen into
// one file "drel-langdata-{key}.img" in the cache folder. A later run with the same file
// bytes maps it and reads the tables in place, touching only the pages it needs. The key
// is a digest of the files' bytes and the format version; a missing, stale or damaged
// image is rebuilt and replaced atomically.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/sys/mapped_file.h"
#include "drel/engine/vocab.h"

namespace torv::drel::engine {

// Holds one language file's bytes and their digest.
struct SourceFile {
  std::string_view bytes;
  std::uint64_t digest = 0;
};

// Holds the language files that were read (absent: not readable).
struct LanguageSources {
  SourceFile vocab;
  std::optional<SourceFile> bigrams;
  std::optional<SourceFile> context_unigrams;
  std::optional<SourceFile> context_bigrams;
};

// Holds one image's bytes, mapped from its file or built in memory.
class LanguageImage {
 public:
  // Returns the key that names the image of `sources`.
  static std::uint64_t key_of(const LanguageSources& sources);
  // Returns the image file's name for `key`.
  static std::string file_name(std::uint64_t key);
  // Maps the image of `key` in `folder` after checking it; fails when it is missing,
  // stale or damaged.
  static Result<std::shared_ptr<const LanguageImage>> open(const std::string& folder,
                                                           std::uint64_t key);
  // Freezes `vocab`, which holds only parsed tables, into an image of `key`.
  static std::string freeze(const Vocab& vocab, std::uint64_t key);
  // Writes the image of `vocab` (as freeze makes it) as the image of `key` in `folder`,
  // then removes other images and leftovers; failures are absorbed.
  static void write(const std::string& folder, std::uint64_t key, const Vocab& vocab);

  // Returns a vocabulary whose tables read this image in place.
  static Vocab thaw(std::shared_ptr<const LanguageImage> image);

 private:
  std::string_view bytes() const { return file_.bytes(); }
  sys::MappedFile file_;
};

}  // namespace torv::drel::engine
