#pragma once
// A text table that is built in the layout of a frozen one, so that the image takes its
// arrays as they are.

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/builtins.h"
#include "common/tables/frozen_text_table.h"
#include "drel/engine/language/image_tables.h"

namespace torv::drel::engine {

// Keys in the layout of a frozen text table (slots, offsets, bytes), grown as they are
// added. The slots are sized for the most keys there can be; when fewer came, so that a
// frozen table of them would be smaller, finish() lays the slots out again from the hashes.
class KeyTable {
 public:
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};

  // Makes an empty table in `slots`, `offsets` and `bytes`, sized for `most` keys.
  KeyTable(image::Array<std::uint64_t>& slots, image::Array<std::uint32_t>& offsets,
           image::Array<char>& bytes, std::size_t most)
      : slots_(slots), offsets_(offsets), bytes_(bytes) {
    const std::size_t capacity = tables::FrozenTextTable::capacity_for(most);
    slots_.assign(capacity, tables::FrozenTextTable::kEmpty);
    mask_ = capacity - 1;
    shift_ = 64;
    while ((std::size_t{1} << (64 - shift_)) < capacity) --shift_;
    hashes_.reserve(most);
    offsets_.reserve(most + 1);
  }
  // Returns the position of `key`, whose text_hash is `h`, or kNone.
  std::uint32_t find(std::string_view key, std::uint64_t h) const {
    const auto tag = static_cast<std::uint32_t>(h);
    for (std::size_t i = h >> shift_;; i = (i + 1) & mask_) {
      const std::uint64_t slot = slots_[i];
      if (slot == tables::FrozenTextTable::kEmpty) return kNone;
      if ((slot >> 32) != tag) continue;
      const auto k = static_cast<std::uint32_t>(slot);
      const std::uint32_t begin = offsets_[k], end = offsets_[k + 1];
      if (end - begin == key.size() &&
          std::memcmp(bytes_.data() + begin, key.data(), key.size()) == 0)
        return k;
    }
  }
  // Starts fetching the slot where a search for hash `h` begins.
  void prefetch(std::uint64_t h) const { torv::prefetch(&slots_[h >> shift_]); }
  // Starts fetching the offsets of the key that a search for `h` meets first (its slot
  // fetched before).
  void prefetch_key(std::uint64_t h) const {
    const std::uint64_t slot = slots_[h >> shift_];
    if (slot != tables::FrozenTextTable::kEmpty)
      torv::prefetch(&offsets_[static_cast<std::uint32_t>(slot)]);
  }
  // Starts fetching the bytes of that key (its offsets fetched before).
  void prefetch_bytes(std::uint64_t h) const {
    const std::uint64_t slot = slots_[h >> shift_];
    if (slot != tables::FrozenTextTable::kEmpty)
      torv::prefetch(bytes_.data() + offsets_[static_cast<std::uint32_t>(slot)]);
  }
  // Adds `key` (absent, whose text_hash is `h`); returns its position.
  std::uint32_t add(std::string_view key, std::uint64_t h) {
    const auto k = static_cast<std::uint32_t>(size());
    std::size_t i = h >> shift_;
    while (slots_[i] != tables::FrozenTextTable::kEmpty) i = (i + 1) & mask_;
    slots_[i] = (std::uint64_t{static_cast<std::uint32_t>(h)} << 32) | k;
    hashes_.push_back(h);
    bytes_.insert(bytes_.end(), key.begin(), key.end());
    offsets_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    return k;
  }
  // Returns the number of keys.
  std::size_t size() const { return offsets_.size() - 1; }
  // Lays the slots out for exactly the keys added, as tables::FrozenTextTable::make_slots does.
  void finish() {
    if (tables::FrozenTextTable::capacity_for(size()) != slots_.size()) {
      const std::vector<std::uint64_t> hashes(hashes_.begin(), hashes_.end());
      image::Array<std::uint64_t>().swap(hashes_);
      const std::vector<std::uint64_t> slots = tables::FrozenTextTable::make_slots(hashes);
      slots_.assign(slots.begin(), slots.end());
    }
    image::Array<std::uint64_t>().swap(hashes_);
  }

 private:
  image::Array<std::uint64_t>& slots_;
  image::Array<std::uint32_t>& offsets_;
  image::Array<char>& bytes_;
  image::Array<std::uint64_t> hashes_;
  std::size_t mask_ = 0;
  unsigned shift_ = 64;
};

}  // namespace torv::drel::engine
