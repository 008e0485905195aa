/*
 * Hashes text and keeps TextMap's slot table. Each slot packs the low 32 bits of a key's hash as a
 * tag above the entry's position in entries_. The table size is a power of two whose top hash bits
 * pick the first slot, and collisions walk forward with wraparound. try_emplace keeps the load at
 * most 0.75 and appends new entries, and reserve rebuilds every slot from the entries by rehashing
 * their keys.
 */
#include "common/tables/text_map.h"

#include <algorithm>
#include <cstring>

#include "common/builtins.h"

namespace torv::tables {

std::uint64_t text_hash(std::string_view key) {
  // Mixing the length in keeps keys that differ only by trailing zero bytes apart, since the tail
  // is zero-padded.
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ key.size();
  std::size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    std::uint64_t chunk;
    std::memcpy(&chunk, key.data() + i, 8);
    h = (h ^ chunk) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
  }
  std::uint64_t tail = 0;
  if (i < key.size()) std::memcpy(&tail, key.data() + i, key.size() - i);
  h = (h ^ tail) * 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  return h ^ (h >> 33);
}

template <class V>
TextMap<V>::TextMap(std::initializer_list<std::pair<std::string_view, V>> entries) {
  reserve(entries.size());
  for (const auto& [key, value] : entries) try_emplace(std::string(key), value);
}

template <class V>
const typename TextMap<V>::Entry* TextMap<V>::find(std::string_view key, std::uint64_t h) const {
  if (slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  const auto tag = static_cast<std::uint32_t>(h);
  // Ends only at an empty slot, which the 0.75 load bound keeps present; the tag check avoids
  // touching an entry for most collisions.
  for (std::size_t i = slot_of(h);; i = (i + 1) & mask) {
    std::uint64_t slot = slots_[i];
    if (slot == kEmpty) return nullptr;
    if ((slot >> 32) != tag) continue;
    const Entry& entry = entries_[static_cast<std::uint32_t>(slot)];
    if (entry.first == key) return &entry;
  }
}

template <class V>
std::pair<typename TextMap<V>::Entry*, bool> TextMap<V>::try_emplace(std::string key, V value,
                                                                     std::uint64_t h) {
  // Growth is checked before the lookup, so it can happen even when the key is present. Example:
  // with 12 entries in 16 slots, adding a 13th gives 52 > 48 and reserve(26) picks 64 slots.
  if ((entries_.size() + 1) * 4 > slots_.size() * 3) {
    reserve(std::max<std::size_t>(16, (entries_.size() + 1) * 2));
  }
  if (const Entry* found = find(key, h)) return {const_cast<Entry*>(found), false};
  auto index = static_cast<std::uint32_t>(entries_.size());
  entries_.push_back(Entry{std::move(key), std::move(value)});
  place(h, index);
  return {&entries_.back(), true};
}

template <class V>
void TextMap<V>::reserve(std::size_t n) {
  std::size_t capacity = 16;
  unsigned bits = 4;
  while (capacity * 3 < n * 4) {
    capacity *= 2;
    ++bits;
  }
  entries_.reserve(n);
  if (capacity <= slots_.size()) return;
  slots_.assign(capacity, kEmpty);
  // With a capacity of 2^bits, h >> shift_ keeps the top bits, which are always below the
  // capacity.
  shift_ = 64 - bits;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    place(hash(entries_[i].first), static_cast<std::uint32_t>(i));
  }
}

template <class V>
void TextMap<V>::place(std::uint64_t h, std::uint32_t index) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = slot_of(h);
  while (slots_[i] != kEmpty) i = (i + 1) & mask;
  slots_[i] = (std::uint64_t{static_cast<std::uint32_t>(h)} << 32) | index;
}

template <class V>
void TextMap<V>::prefetch_slot(std::uint64_t h) const {
  if (!slots_.empty()) prefetch(&slots_[slot_of(h)]);
}

template <class V>
void TextMap<V>::prefetch_entry(std::uint64_t h) const {
  if (slots_.empty()) return;
  std::uint64_t slot = slots_[slot_of(h)];
  if (slot != kEmpty) prefetch(&entries_[static_cast<std::uint32_t>(slot)]);
}

template class TextMap<std::uint32_t>;
template class TextMap<std::vector<std::uint32_t>>;

}  // namespace torv::tables
