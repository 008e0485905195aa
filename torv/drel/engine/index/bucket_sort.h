#pragma once
// Sorting one top-bits bucket of the deletion index while the index is built.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "drel/engine/index/deletion_index.h"

namespace torv::drel::engine {

// Holds the scratch memory that the sorts of successive buckets reuse.
struct BucketScratch {
  std::vector<std::uint64_t> keys;
  std::vector<std::uint32_t> ids;
  std::vector<std::uint32_t> run_ends;
};

// Gives how many top hash bits pick a record's bucket.
inline constexpr unsigned kBucketTopBits = 8;

// Sorts the `n` records at `in` (ids ascending, all of one bucket, `n` below 2^32) by
// (hash, id) and writes them to `out` without repeats; returns how many were written. `out`
// may be `in` or lie before it; nothing past the input's end is written. The bytes of `next`
// (the bucket to sort after this one) are fetched into the cache meanwhile.
std::size_t sort_bucket(const char* in, std::size_t n, BucketScratch& scratch, char* out,
                        std::string_view next = {});

}  // namespace torv::drel::engine
