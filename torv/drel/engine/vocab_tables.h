#pragma once
// The tables of a vocabulary. Each has a frozen part, read in place from a language image
// (see language_image.h), and an added part in memory: a vocabulary parsed from the text
// files holds everything in the added part; one opened from an image adds only the words
// that engine assembly adds. Ids of added words follow the frozen ones, so every list
// stays in the order in which words were added.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/builtins.h"
#include "common/tables/frozen_text_table.h"
#include "common/tables/text_map.h"

namespace torv::drel::engine {

using tables::FrozenTextTable;
using tables::TextMap;

// Reads a run of ids: a frozen run, then an added one.
class IdList {
 public:
  IdList() = default;
  IdList(const std::uint32_t* frozen, std::size_t frozen_size,
         const std::vector<std::uint32_t>* added)
      : frozen_(frozen), frozen_size_(frozen_size), added_(added) {}
  // Returns the number of ids.
  std::size_t size() const { return frozen_size_ + (added_ ? added_->size() : 0); }
  // Returns true when the list holds no id.
  bool empty() const { return size() == 0; }
  // Returns id number `k` (below size()).
  std::uint32_t operator[](std::size_t k) const {
    return k < frozen_size_ ? frozen_[k] : (*added_)[k - frozen_size_];
  }
  // Asks the processor to fetch id number `k` ahead of a read.
  void prefetch(std::size_t k) const {
    if (k < frozen_size_) torv::prefetch(frozen_ + k);
  }
  // Returns the ids as a vector.
  std::vector<std::uint32_t> to_vector() const;
  bool operator==(const std::vector<std::uint32_t>& other) const { return to_vector() == other; }

 private:
  const std::uint32_t* frozen_ = nullptr;
  std::size_t frozen_size_ = 0;
  const std::vector<std::uint32_t>* added_ = nullptr;
};

// Holds the word of each id.
class WordList {
 public:
  // Returns the word of `id` (below size()); a damaged frozen entry reads as empty.
  std::string_view operator[](std::size_t id) const {
    if (id < frozen.size()) return frozen.key(static_cast<std::uint32_t>(id)).value_or("");
    return added[id - frozen.size()];
  }
  // Returns the number of words.
  std::size_t size() const { return frozen.size() + added.size(); }
  // Asks the processor to fetch where the word of `id` lies, ahead of operator[].
  void prefetch(std::size_t id) const {
    if (id < frozen.size()) frozen.prefetch(static_cast<std::uint32_t>(id));
  }
  // Returns true when there is no word.
  bool empty() const { return size() == 0; }
  // Appends the word of the next id.
  void push_back(std::string word) { added.push_back(std::move(word)); }
  bool operator==(const std::vector<std::string>& other) const;

  FrozenTextTable frozen;  // the words as keys; a word's position is its id
  std::vector<std::string> added;
};

// Holds one unsigned count per id.
class CountColumn {
 public:
  CountColumn() = default;
  CountColumn(std::initializer_list<std::uint64_t> values) : added(values) {}
  // Returns the count of `id` (below size()).
  std::uint64_t operator[](std::size_t id) const {
    if (id >= frozen_size) return added[id - frozen_size];
    return changed.empty() ? frozen[id] : changed_or_frozen(id);
  }
  // Sets the count of `id` (below size()).
  void set(std::size_t id, std::uint64_t value);
  // Appends the count of the next id.
  void push_back(std::uint64_t value) { added.push_back(value); }
  // Returns the number of counts.
  std::size_t size() const { return frozen_size + added.size(); }
  // Returns the counts as a vector.
  std::vector<std::uint64_t> to_vector() const;
  bool operator==(const std::vector<std::uint64_t>& other) const { return to_vector() == other; }

  const std::uint64_t* frozen = nullptr;
  std::size_t frozen_size = 0;
  std::vector<std::uint64_t> added;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> changed;  // frozen counts set since

 private:
  std::uint64_t changed_or_frozen(std::size_t id) const;
};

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
