#pragma once
// Parses the language files straight into the sections of their language image.

#include <cstdint>
#include <string>
#include <string_view>

#include "drel/engine/language/image_tables.h"
#include "drel/engine/language/language_image.h"

namespace torv::drel::engine {

// Parses `sources` into image tables: words lower-cased, a repeated word keeping its
// largest count, length lists and skeleton groups in id order, the pair counts of the
// lines whose two words are known, and the context model when both of its files are there.
image::Tables parse_language(const LanguageSources& sources);

// A word about to be added: lower-cased, with its skeleton and the hashes of both, so
// that the table memory it needs can be fetched ahead.
struct PendingWord {
  std::string key;
  std::string skeleton;
  std::uint64_t key_hash = 0;
  std::uint64_t skeleton_hash = 0;
  std::uint64_t count = 0;
};

// Fills `w` for `word` (ASCII-lower-cased) with `count`.
void prepare_word(PendingWord& w, std::string_view word, std::uint64_t count);

// Appends the consonant skeleton of `word` to `out`.
void append_skeleton_key(std::string_view word, std::string& out);

}  // namespace torv::drel::engine
