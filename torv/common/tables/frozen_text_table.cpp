#include "common/tables/frozen_text_table.h"

#include "common/tables/text_map.h"

namespace torv::tables {

namespace {

unsigned bits_of(std::size_t power_of_two) {
  unsigned bits = 0;
  while ((std::size_t{1} << bits) < power_of_two) ++bits;
  return bits;
}

}  // namespace

FrozenTextTable::FrozenTextTable(const Parts& parts) : parts_(parts) {
  // A slot count that is not a power of two can only come from a damaged file.
  if (parts_.slot_count == 0 || (parts_.slot_count & (parts_.slot_count - 1)) != 0) {
    parts_.slot_count = 0;
  }
  shift_ = 64 - bits_of(parts_.slot_count);
}

std::optional<std::uint32_t> FrozenTextTable::find(std::string_view key_text) const {
  if (parts_.slot_count == 0) return std::nullopt;
  const std::uint64_t h = text_hash(key_text);
  const auto tag = static_cast<std::uint32_t>(h);
  const std::size_t mask = parts_.slot_count - 1;
  std::size_t i = shift_ >= 64 ? 0 : static_cast<std::size_t>(h >> shift_);
  for (std::size_t probes = 0; probes < parts_.slot_count; ++probes, i = (i + 1) & mask) {
    const std::uint64_t slot = parts_.slots[i];
    if (slot == kEmpty) return std::nullopt;
    if ((slot >> 32) != tag) continue;
    const auto position = static_cast<std::uint32_t>(slot);
    if (key(position) == key_text) return position;
  }
  return std::nullopt;
}

std::size_t FrozenTextTable::capacity_for(std::size_t count) {
  std::size_t capacity = 16;
  while (capacity * 3 < count * 4) capacity *= 2;
  return capacity;
}

std::vector<std::uint64_t> FrozenTextTable::make_slots(
    std::size_t count, const std::function<std::string_view(std::uint32_t)>& key) {
  std::vector<std::uint64_t> hashes(count);
  for (std::uint32_t k = 0; k < count; ++k) hashes[k] = text_hash(key(k));
  return make_slots(hashes);
}

// The slots of a large table lie far apart in memory, so each key's home slot is fetched
// a few keys ahead of its insertion; the order of insertion, and so the layout, stays
// that of the keys.
std::vector<std::uint64_t> FrozenTextTable::make_slots(const std::vector<std::uint64_t>& hashes) {
  constexpr std::size_t kAhead = 8;
  const std::size_t count = hashes.size();
  const std::size_t capacity = capacity_for(count);
  const unsigned shift = 64 - bits_of(capacity);
  std::vector<std::uint64_t> slots(capacity, kEmpty);
  for (std::size_t k = 0; k < count; ++k) {
    if (k + kAhead < count) torv::prefetch(&slots[hashes[k + kAhead] >> shift]);
    const std::uint64_t h = hashes[k];
    std::size_t i = static_cast<std::size_t>(h >> shift);
    while (slots[i] != kEmpty) i = (i + 1) & (capacity - 1);
    slots[i] = (std::uint64_t{static_cast<std::uint32_t>(h)} << 32) | k;
  }
  return slots;
}

}  // namespace torv::tables
