#pragma once
// The index record layout: 8 bytes of hash, then 4 of word id, both little-endian.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/builtins.h"
#include "drel/engine/index/deletion_index.h"

namespace torv::drel::engine::record {

// The records are little-endian; on such a host a field is one plain load or store.
// Stores the low `bytes` bytes of `value` at `out`, little-endian.
inline void put_le(char* out, std::uint64_t value, int bytes) {
  if (kLittleEndian) {
    std::memcpy(out, &value, static_cast<std::size_t>(bytes));
    return;
  }
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Returns the `bytes`-byte little-endian value at `in`.
inline std::uint64_t get_le(const char* in, int bytes) {
  std::uint64_t value = 0;
  if (kLittleEndian) {
    std::memcpy(&value, in, static_cast<std::size_t>(bytes));
    return value;
  }
  for (int i = 0; i < bytes; ++i)
    value |= std::uint64_t{static_cast<unsigned char>(in[i])} << (8 * i);
  return value;
}

// Stores `e` at `out` in the record layout.
inline void put_record(char* out, const DeletionEntry& e) {
  put_le(out, e.hash, 8);
  put_le(out + 8, e.id, 4);
}

// Returns the record at `in`.
inline DeletionEntry get_record(const char* in) {
  return {get_le(in, 8), static_cast<std::uint32_t>(get_le(in + 8, 4))};
}

}  // namespace torv::drel::engine::record
