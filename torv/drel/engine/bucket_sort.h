#pragma once
// Sorting one top-bits bucket of the deletion index while the index is built.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "drel/engine/deletion_index.h"

namespace torv::drel::engine {

// Holds the scratch memory that the sorts of successive buckets reuse.
struct BucketScratch {
  std::vector<DeletionEntry> entries;
  std::vector<std::uint32_t> run_starts;
};

// Gives how many top hash bits pick a record's bucket.
inline constexpr unsigned kBucketTopBits = 8;

// Sorts the `n` records at `in` (ids ascending, all of one bucket) by (hash, id) and writes
// them to `out` without repeats; returns how many were written. `out` may be `in` or lie
// before it.
std::size_t sort_bucket(const char* in, std::size_t n, BucketScratch& scratch, char* out);

}  // namespace torv::drel::engine
