#pragma once
// The tables of a vocabulary. Each has a frozen part, read in place from a language image
// (see language_image.h), and an added part in memory: the language files' words are all
// frozen (the image is a file, or without a cache folder the parsed tables in memory), and
// the added part holds only the words that engine assembly adds. Ids of added words follow
// the frozen ones, so every list stays in the order in which words were added.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/tables/frozen_text_table.h"
#include "common/tables/text_map.h"
#include "drel/engine/language/vocab_columns.h"

namespace torv::drel::engine {

using tables::TextMap;

// Returns the set of byte values of `word`, folded onto 64 bits (byte & 63): a cheap
// first screen of which words can share enough bytes with a token.
inline std::uint64_t letter_mask(std::string_view word) {
  std::uint64_t mask = 0;
  for (char b : word) mask |= std::uint64_t{1} << (static_cast<unsigned char>(b) & 63);
  return mask;
}

// Holds the ids of each byte length: entry n lists the words of n bytes, with the
// letter_mask of each word beside its id, so a scan of a length can screen words without
// reading them.
class LengthLists {
 public:
  // Returns the number of lists; never 0.
  std::size_t size() const { return std::max(frozen_lists, added.size()); }
  // Returns the ids of length `n` (below size()).
  IdList operator[](std::size_t n) const;
  // Returns the frozen letter rows of length `n` and their words per row, or nullptr;
  // `distinct` gets the distinct-letter rows.
  const std::uint64_t* rows(std::size_t n, std::size_t* blocks,
                            const std::uint64_t** distinct) const;
  // Returns the number of frozen ids of length `n`.
  std::size_t frozen_size(std::size_t n) const;
  // Returns the letter mask of entry `k` of the list of length `n` (k below its size).
  std::uint64_t mask(std::size_t n, std::size_t k) const;
  // Appends `id`, a word of `n` bytes with letter mask `mask`, making the lists up to it.
  void add(std::size_t n, std::uint32_t id, std::uint64_t mask);

  const std::uint32_t* frozen_offsets = nullptr;  // frozen_lists + 1 entries into frozen_ids
  std::size_t frozen_lists = 0;
  const std::uint32_t* frozen_ids = nullptr;
  const std::uint64_t* frozen_masks = nullptr;  // beside frozen_ids
  // Per frozen list, 64 rows of one bit per word (row l: the words holding a byte of bit l
  // of letter_mask), each row a whole number of 64-bit words; list n starts at
  // frozen_row_starts[n]. Empty when the image has none that fit.
  const std::uint64_t* frozen_rows = nullptr;
  std::vector<std::size_t> frozen_row_starts;
  // Per frozen list, 8 rows of one bit per word: row i holds bit i of the number of bits
  // set in each word's letter_mask; list n starts at frozen_row_starts[n] / 8.
  const std::uint64_t* frozen_distinct = nullptr;
  std::size_t frozen_id_count = 0;
  std::vector<std::vector<std::uint32_t>> added = std::vector<std::vector<std::uint32_t>>(1);
  std::vector<std::vector<std::uint64_t>> added_masks = std::vector<std::vector<std::uint64_t>>(1);
};

// Maps each word to its id.
class WordIdMap {
 public:
  // Returns the id of `word` as stored (lower case), or none.
  std::optional<std::uint32_t> find(std::string_view word) const {
    if (auto id = frozen.find(word)) return id;
    if (const auto* entry = added.find(word)) return entry->second;
    return std::nullopt;
  }
  // Returns the number of words.
  std::size_t size() const { return frozen.size() + added.size(); }

  FrozenTextTable frozen;  // shares the word list's arrays
  TextMap<std::uint32_t> added;
};

// Maps each consonant skeleton to the ids of its words.
class SkeletonGroups {
 public:
  // Returns the ids of the words whose skeleton is `key`, or none.
  std::optional<IdList> find(std::string_view key) const;
  // Returns the number of distinct skeletons.
  std::size_t size() const;

  FrozenTextTable frozen;                        // the skeletons as keys; position = group
  const std::uint32_t* group_offsets = nullptr;  // frozen.size() + 1 entries into group_ids
  const std::uint32_t* group_ids = nullptr;
  std::size_t group_id_count = 0;
  TextMap<std::vector<std::uint32_t>> added;
};

// Maps each context word to its context id.
class ContextIds {
 public:
  ContextIds() = default;
  ContextIds(std::initializer_list<std::pair<std::string_view, std::uint32_t>> entries)
      : added(entries) {}
  // Returns the context id of `word`, compared exactly, or none.
  std::optional<std::uint32_t> find(std::string_view word) const;

  FrozenTextTable frozen;
  const std::uint32_t* frozen_values = nullptr;  // the id of each frozen key
  TextMap<std::uint32_t> added;
};

}  // namespace torv::drel::engine
