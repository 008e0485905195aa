#pragma once
// The sections of a language image as the parsing lays them out in memory: each table is
// already in the form the image file holds, so writing the image copies nothing and a
// run without a cache folder reads these arrays in place.

#include <cstdint>
#include <vector>

#include "common/tables/big_allocator.h"
#include "common/tables/pair_counts.h"
#include "drel/engine/language/image_format.h"

namespace torv::drel::engine::image {

// An array of a table, in huge pages once it is large.
template <class T>
using Array = std::vector<T, tables::BigAllocator<T>>;

// Holds every section of one image, and the header fields that are not layout.
struct Tables {
  Array<char> word_bytes;
  Array<std::uint32_t> word_offsets{0};
  Array<std::uint64_t> word_slots;
  Array<std::uint64_t> freqs;
  Array<std::uint32_t> len_offsets;
  Array<std::uint32_t> len_ids;
  Array<std::uint64_t> len_masks;
  Array<std::uint64_t> len_rows;
  Array<std::uint64_t> len_distinct;
  Array<std::uint64_t> skel_slots;
  Array<std::uint32_t> skel_key_offsets{0};
  Array<char> skel_key_bytes;
  Array<std::uint32_t> skel_group_offsets;
  Array<std::uint32_t> skel_ids;
  tables::PairCounts<std::uint64_t> bigrams;
  bool has_context = false;
  double context_total = 0.0;
  Array<std::uint64_t> ctx_counts;
  Array<std::uint64_t> ctx_slots;
  Array<std::uint32_t> ctx_key_offsets{0};
  Array<char> ctx_key_bytes;
  Array<std::uint32_t> ctx_values;
  tables::PairCounts<std::uint32_t> ctx_pairs;
};

}  // namespace torv::drel::engine::image
