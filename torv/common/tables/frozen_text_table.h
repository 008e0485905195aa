#pragma once
// A read-only table from text keys to their positions, laid out so that it can be used in
// place from a mapped file: slots (hash tag and key position), key offsets and key bytes.
// Every position and offset is checked where it is used, so a damaged file can mislead a
// lookup but never make it read outside the table.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "common/builtins.h"

namespace torv::tables {

class FrozenTextTable {
 public:
  // Gives the table's three arrays; `slot_count` is a power of two (or 0), `offsets` holds
  // key_count + 1 entries.
  struct Parts {
    const std::uint64_t* slots = nullptr;
    std::size_t slot_count = 0;
    const std::uint32_t* offsets = nullptr;
    std::size_t key_count = 0;
    const char* bytes = nullptr;
    std::size_t byte_count = 0;
  };
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

  // Makes an empty table.
  FrozenTextTable() = default;
  // Makes a table over `parts`, kept alive by the caller.
  explicit FrozenTextTable(const Parts& parts);

  // Returns the position of `key`, or none.
  std::optional<std::uint32_t> find(std::string_view key) const;
  // Returns key number `i`, or none when the position or its offsets are out of range.
  std::optional<std::string_view> key(std::uint32_t i) const {
    if (i >= parts_.key_count) return std::nullopt;
    const std::uint32_t begin = parts_.offsets[i], end = parts_.offsets[i + 1];
    if (begin > end || end > parts_.byte_count) return std::nullopt;
    return std::string_view(parts_.bytes + begin, end - begin);
  }
  // Asks the processor to fetch where key number `i` lies, ahead of key(i).
  void prefetch(std::uint32_t i) const {
    if (i < parts_.key_count) torv::prefetch(parts_.offsets + i);
  }
  // Returns the number of keys.
  std::size_t size() const { return parts_.key_count; }

  // Returns the number of slots of a table of `count` keys.
  static std::size_t capacity_for(std::size_t count);
  // Returns the slots of a table of `count` keys, `key(i)` giving key number i.
  static std::vector<std::uint64_t> make_slots(
      std::size_t count, const std::function<std::string_view(std::uint32_t)>& key);
  // Returns the same slots from the text_hash of each key, in key order.
  static std::vector<std::uint64_t> make_slots(const std::vector<std::uint64_t>& hashes);

 private:
  Parts parts_;
  unsigned shift_ = 64;
};

}  // namespace torv::tables
