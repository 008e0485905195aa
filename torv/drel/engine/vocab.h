#pragma once
// The English language data: known words with frequencies, their length and skeleton
// groups, word-pair counts and the optional context model of word pairs.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "common/sys/huge_pages.h"
#include "drel/engine/deletion_index.h"

namespace torv::drel::engine {

// Maps text to a value by open addressing. The entries sit in one array in the order they
// were added and the table holds only their positions, so a loaded vocabulary costs no
// allocation per word; lookups take any string_view. find() gives nullptr (== end()) for
// an absent key.
template <class V>
class TextMap {
 public:
  // Holds one key and its value.
  struct Entry {
    std::string first;
    V second;
  };
  // Makes an empty map.
  TextMap() = default;
  // Makes a map of `entries`; of a key given twice the first value stays.
  TextMap(std::initializer_list<std::pair<std::string_view, V>> entries);

  // Returns the entry of `key`, or end().
  const Entry* find(std::string_view key) const { return find(key, hash(key)); }
  Entry* find(std::string_view key) { return const_cast<Entry*>(std::as_const(*this).find(key)); }
  // Returns the entry of `key` whose hash() is `h`, or end().
  const Entry* find(std::string_view key, std::uint64_t h) const;
  // Returns the "absent" entry pointer.
  const Entry* end() const { return nullptr; }
  // Returns 1 when `key` is present, else 0.
  std::size_t count(std::string_view key) const { return find(key) ? 1 : 0; }
  // Adds `key` with `value` unless present; returns its entry and whether it was added.
  std::pair<Entry*, bool> try_emplace(std::string key, V value) {
    std::uint64_t h = hash(key);
    return try_emplace(std::move(key), std::move(value), h);
  }
  // Does try_emplace for a `key` whose hash() is `h`.
  std::pair<Entry*, bool> try_emplace(std::string key, V value, std::uint64_t h);
  // Sets the value of `key`, adding the key when it is new.
  void insert_or_assign(std::string key, V value) {
    try_emplace(std::move(key), V{}).first->second = std::move(value);
  }
  // Returns the value of `key`, adding it with an empty value when it is new.
  V& operator[](std::string key) { return try_emplace(std::move(key), V{}).first->second; }
  // Makes room for `n` keys without growing.
  void reserve(std::size_t n);
  // Returns the number of keys.
  std::size_t size() const { return entries_.size(); }
  // Returns true when the map holds no key.
  bool empty() const { return entries_.empty(); }

  // Returns the hash that find(key, h) takes.
  static std::uint64_t hash(std::string_view key);
  // Starts fetching the table slot where a search for hash `h` begins.
  void prefetch_slot(std::uint64_t h) const;
  // Starts fetching the entry that a search for hash `h` meets first (its slot fetched before).
  void prefetch_entry(std::uint64_t h) const;

 private:
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  std::size_t slot_of(std::uint64_t h) const { return static_cast<std::size_t>(h >> shift_); }
  void place(std::uint64_t h, std::uint32_t index);
  std::vector<Entry, sys::HugePageAllocator<Entry>> entries_;
  // The hash tag in the high half, the entry position in the low.
  std::vector<std::uint64_t, sys::HugePageAllocator<std::uint64_t>> slots_;
  unsigned shift_ = 64;
};

// Maps each word to its id.
using WordIds = TextMap<std::uint32_t>;
// Maps each skeleton key to the ids of its words.
using SkeletonMap = TextMap<std::vector<std::uint32_t>>;

// Maps an ordered pair of ids to a count by open addressing; built once, then read.
template <class Count>
class PairCounts {
 public:
  // Returns the count stored for (first, second), or none.
  std::optional<Count> find(std::uint32_t first, std::uint32_t second) const {
    if (slots_.empty()) return std::nullopt;
    for (std::size_t i = slot_of(first, second);; i = next(i)) {
      const Slot& slot = slots_[i];
      if (slot.first == first && slot.second == second) return slot.count;
      if (slot.first == kNone && slot.second == kNone) return std::nullopt;
    }
  }
  // Stores `count` for (first, second), replacing an earlier count of the pair.
  void set(std::uint32_t first, std::uint32_t second, Count count);
  // Makes room for `n` pairs without growing.
  void reserve(std::size_t n);
  // Returns the number of stored pairs.
  std::size_t size() const { return size_; }
  // Starts fetching the memory that a find or set of (first, second) will read.
  void prefetch(std::uint32_t first, std::uint32_t second) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[slot_of(first, second)]);
  }

 private:
  // A free slot holds kNone twice, a pair that no vocabulary of fewer than 2^32 - 1 words has.
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  __extension__ typedef unsigned __int128 Wide;
  struct Slot {
    std::uint32_t first;
    std::uint32_t second;
    Count count;
  };
  std::size_t slot_of(std::uint32_t first, std::uint32_t second) const {
    std::uint64_t h = ((std::uint64_t{first} << 32) | second) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>((static_cast<Wide>(h) * slots_.size()) >> 64);
  }
  std::size_t next(std::size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }
  std::vector<Slot, sys::HugePageAllocator<Slot>> slots_;
  std::size_t size_ = 0;
};

// Counts the word pairs of the context model, keyed by context ids.
using ContextPairs = PairCounts<std::uint32_t>;
// Counts the word pairs of bigrams.tsv, keyed by vocabulary ids.
using BigramCounts = PairCounts<std::uint64_t>;

// Holds the counts of context words and pairs with sentence boundaries, compared exactly
// as stored.
struct ContextModel {
  std::vector<std::uint64_t> counts = {0, 0};
  WordIds ids = {{"<s>", 0}, {"</s>", 1}};
  ContextPairs pairs;
  double total = 0.0;
};

// Holds the loaded language data; read only once the engine is assembled.
struct Vocab {
  std::vector<std::string> words;
  std::vector<std::uint64_t> freqs;
  // Ids by byte length; never empty, so "number of lists - 1" is always a valid length.
  std::vector<std::vector<std::uint32_t>> by_len = std::vector<std::vector<std::uint32_t>>(1);
  DeletionIndex deletion_index;
  std::optional<ContextModel> context;
  WordIds word_ids;
  SkeletonMap skeletons;
  BigramCounts bigrams;
};

// Loads the four language-data files of `folder`; fails only when vocab.tsv is unreadable.
Result<Vocab> load_vocab(const std::string& folder);
// Adds `word` lower-cased with frequency `count`, or raises a present word's frequency.
void add_word(Vocab& vocab, std::string_view word, std::uint64_t count);
// Returns the id of `word` in any letter case, or none.
std::optional<std::uint32_t> word_id(const Vocab& vocab, std::string_view word);
// Returns the bigrams.tsv count of the pair (first, second); 0 when either word or the pair is
// unknown.
std::uint64_t bigram_count(const Vocab& vocab, std::string_view first, std::string_view second);
// Returns the consonant skeleton of `word`.
std::string skeleton_key(std::string_view word);
// Returns the smoothed log ratio of P(word after prev) to P(word); both used exactly as given.
double context_log_ratio(const ContextModel& model, std::string_view prev, std::string_view word);

}  // namespace torv::drel::engine
