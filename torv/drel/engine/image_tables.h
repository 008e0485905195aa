#pragma once
// The sections of a language image as the parsing lays them out in memory: each table is
// already in the form the image file holds, so writing the image copies nothing and a
// run without a cache folder reads these arrays in place.

#include <cstdint>
#include <string>
#include <vector>

#include "common/tables/pair_counts.h"
#include "drel/engine/image_format.h"

namespace torv::drel::engine::image {

// Holds every section of one image, and the header fields that are not layout.
struct Tables {
  std::string word_bytes;
  std::vector<std::uint32_t> word_offsets{0};
  std::vector<std::uint64_t> word_slots;
  std::vector<std::uint64_t> freqs;
  std::vector<std::uint32_t> len_offsets;
  std::vector<std::uint32_t> len_ids;
  std::vector<std::uint64_t> len_masks;
  std::vector<std::uint64_t> len_rows;
  std::vector<std::uint64_t> len_distinct;
  std::vector<std::uint64_t> skel_slots;
  std::vector<std::uint32_t> skel_key_offsets{0};
  std::string skel_key_bytes;
  std::vector<std::uint32_t> skel_group_offsets;
  std::vector<std::uint32_t> skel_ids;
  tables::PairCounts<std::uint64_t> bigrams;
  bool has_context = false;
  double context_total = 0.0;
  std::vector<std::uint64_t> ctx_counts;
  std::vector<std::uint64_t> ctx_slots;
  std::vector<std::uint32_t> ctx_key_offsets{0};
  std::string ctx_key_bytes;
  std::vector<std::uint32_t> ctx_values;
  tables::PairCounts<std::uint32_t> ctx_pairs;
};

}  // namespace torv::drel::engine::image
