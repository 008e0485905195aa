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
#include "drel/engine/language/image_format.h"
#include "drel/engine/language/image_tables.h"
#include "drel/engine/language/vocab.h"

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

// Holds one image: mapped from its file, or the parsed tables themselves in memory.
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
  // Makes the image of `key` that reads `tables` in place, as a file of them would read.
  static std::shared_ptr<const LanguageImage> hold(image::Tables tables, std::uint64_t key);
  // Writes `image` (one that hold made) as the image file of its key in `folder`, then
  // removes other images and leftovers; failures are absorbed.
  static void write(const std::string& folder, const LanguageImage& image);

  // Returns a vocabulary whose tables read this image in place.
  static Vocab thaw(std::shared_ptr<const LanguageImage> image);

 private:
  // Returns a vocabulary over the sections, without the stored fingerprint.
  Vocab view() const;

  image::Header header_{};
  const char* section_[image::kSectionCount] = {};
  sys::MappedFile file_;
  std::unique_ptr<const image::Tables> tables_;
};

}  // namespace torv::drel::engine
