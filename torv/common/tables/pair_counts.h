#pragma once
// A map from an ordered pair of 32-bit ids to a count by open addressing; built once, then
// read, either from its own memory or in place from a frozen image of its slots.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/builtins.h"
#include "common/tables/big_allocator.h"

namespace torv::tables {

template <class Count>
class PairCounts {
 public:
  // Holds one slot; a free slot holds kNone twice, a pair no table of fewer ids has.
  struct Slot {
    std::uint32_t first;
    std::uint32_t second;
    Count count;
  };
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};

  // Returns the count stored for (first, second), or none.
  std::optional<Count> find(std::uint32_t first, std::uint32_t second) const {
    if (size_slots_ == 0) return std::nullopt;
    std::size_t i = slot_of(first, second);
    // Bounded: a damaged frozen image may hold no free slot.
    for (std::size_t probes = 0; probes < size_slots_; ++probes, i = next(i)) {
      const Slot& slot = slots_[i];
      if (slot.first == first && slot.second == second) return slot.count;
      if (slot.first == kNone && slot.second == kNone) return std::nullopt;
    }
    return std::nullopt;
  }
  // Stores `count` for (first, second), replacing an earlier count of the pair; a frozen
  // table is copied into memory of its own first.
  void set(std::uint32_t first, std::uint32_t second, Count count);
  // Makes room for `n` pairs without growing.
  void reserve(std::size_t n);
  // Returns the number of stored pairs.
  std::size_t size() const { return size_; }
  // Starts fetching the memory that a find or set of (first, second) will read.
  void prefetch(std::uint32_t first, std::uint32_t second) const {
    if (size_slots_ != 0) torv::prefetch(&slots_[slot_of(first, second)]);
  }
  // Returns the slots as raw bytes, for freezing.
  std::string_view slot_bytes() const {
    return {reinterpret_cast<const char*>(slots_), size_slots_ * sizeof(Slot)};
  }
  // Returns a table that reads `count` slots at `slots` in place (kept alive by the caller)
  // holding `pairs` pairs.
  static PairCounts frozen(const Slot* slots, std::size_t count, std::size_t pairs) {
    PairCounts table;
    table.slots_ = slots;
    table.size_slots_ = count;
    table.size_ = pairs;
    return table;
  }

  PairCounts() = default;
  PairCounts(const PairCounts& other) { *this = other; }
  PairCounts& operator=(const PairCounts& other);
  PairCounts(PairCounts&& other) noexcept { *this = std::move(other); }
  PairCounts& operator=(PairCounts&& other) noexcept;

 private:
  std::size_t slot_of(std::uint32_t first, std::uint32_t second) const {
    std::uint64_t h = ((std::uint64_t{first} << 32) | second) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(mul_high(h, size_slots_));
  }
  std::size_t next(std::size_t i) const { return i + 1 == size_slots_ ? 0 : i + 1; }
  void own();
  std::vector<Slot, BigAllocator<Slot>> owned_;
  const Slot* slots_ = nullptr;  // owned_.data(), or a frozen image's slots
  std::size_t size_slots_ = 0;
  std::size_t size_ = 0;
};

}  // namespace torv::tables
