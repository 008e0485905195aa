#pragma once
// The per-id columns of a vocabulary (words, counts) and the id runs its groupings hand
// out. Like every vocabulary table (vocab_tables.h), each has a frozen part, read in place
// from a language image, and an added part in memory.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/builtins.h"
#include "common/tables/frozen_text_table.h"

namespace torv::drel::engine {

using tables::FrozenTextTable;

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

}  // namespace torv::drel::engine
