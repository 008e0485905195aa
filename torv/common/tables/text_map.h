#pragma once
// A map from text to a value by open addressing, built once and then mostly read.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torv::tables {

// Returns the hash that TextMap and the frozen text tables use for `key`.
std::uint64_t text_hash(std::string_view key);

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
  // Returns the entry added `i`-th (below size()).
  const Entry& at(std::size_t i) const { return entries_[i]; }

  // Returns the hash that find(key, h) takes.
  static std::uint64_t hash(std::string_view key) { return text_hash(key); }
  // Starts fetching the table slot where a search for hash `h` begins.
  void prefetch_slot(std::uint64_t h) const;
  // Starts fetching the entry that a search for hash `h` meets first (its slot fetched before).
  void prefetch_entry(std::uint64_t h) const;

 private:
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  std::size_t slot_of(std::uint64_t h) const { return static_cast<std::size_t>(h >> shift_); }
  void place(std::uint64_t h, std::uint32_t index);
  std::vector<Entry> entries_;
  // The hash tag in the high half, the entry position in the low.
  std::vector<std::uint64_t> slots_;
  unsigned shift_ = 64;
};

}  // namespace torv::tables
