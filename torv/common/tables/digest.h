#pragma once
// A fast non-cryptographic 64-bit digest of bytes, to tell one version of a file from
// another; not a defence against someone who crafts a collision.

#include <cstdint>
#include <string_view>

namespace torv::tables {

// Returns the digest of `bytes`, started from `seed`.
std::uint64_t digest64(std::string_view bytes, std::uint64_t seed = 0);

}  // namespace torv::tables
