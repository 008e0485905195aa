#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "drel/engine/index/deletion_index.h"
#include "drel/engine/index/index_fence.h"

namespace torv::drel::engine {
namespace {

DeletionIndex index_of(std::vector<std::uint64_t> hashes) {
  std::sort(hashes.begin(), hashes.end());
  std::vector<DeletionEntry> entries;
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    entries.push_back({hashes[i], static_cast<std::uint32_t>(i)});
  }
  return DeletionIndex::from_sorted(entries);
}

// Builds the fence by asking for it as often as lookups do.
const IndexFence* built(IndexFence& fence, const DeletionIndex& index) {
  const IndexFence* ready = nullptr;
  for (int i = 0; i < 10000 && !ready; ++i) ready = fence.ready(index);
  return ready;
}

// Every search through the fence lands where a search of the whole index lands: on
// evenly spread hashes, on long runs of one hash (a short delete string shared by
// thousands of words) across stride ends, and for hashes below, between and above all.
TEST(index_fence, searches_land_where_a_whole_index_search_lands) {
  std::mt19937_64 rng(3);
  std::vector<std::vector<std::uint64_t>> sets(4);
  for (int i = 0; i < 5000; ++i) sets[0].push_back(rng());
  for (int i = 0; i < 3000; ++i) sets[1].push_back(i % 7 == 0 ? 42 : rng() % 1000);
  sets[2] = std::vector<std::uint64_t>(700, ~std::uint64_t{0});
  sets[3] = {5};
  for (const auto& hashes : sets) {
    const DeletionIndex index = index_of(hashes);
    IndexFence fence;
    const IndexFence* ready = built(fence, index);
    ASSERT_NE(ready, nullptr);
    std::vector<std::uint64_t> probes = {0, 1, 41, 42, 43, 5, ~std::uint64_t{0}};
    for (int i = 0; i < 200; ++i) probes.push_back(hashes[rng() % hashes.size()]);
    for (int i = 0; i < 200; ++i) probes.push_back(rng());
    std::vector<std::size_t> at;
    ready->lower_bounds(probes, at);
    for (std::size_t k = 0; k < probes.size(); ++k) {
      ASSERT_EQ(at[k], index.lower_bound(probes[k])) << probes[k];
    }
  }
}

// The fence waits for enough lookups, belongs to the index it was built on, and a lookup
// through it finds the same words.
TEST(index_fence, is_built_late_and_only_serves_its_own_index) {
  const DeletionIndex empty;
  IndexFence fence;
  EXPECT_EQ(fence.ready(empty), nullptr);
  const IndexFence* ready = built(fence, empty);
  ASSERT_NE(ready, nullptr);
  std::vector<std::size_t> at;
  ready->lower_bounds({0, 7}, at);
  EXPECT_EQ(at, (std::vector<std::size_t>{0, 0}));
  const DeletionIndex other = index_of({1, 2, 3});
  EXPECT_EQ(fence.ready(other), nullptr);

  IndexWords words;
  const std::vector<std::string> list = {"wrod", "word", "world", "sword", "ward"};
  words.count = list.size();
  words.freq = [](std::uint32_t) { return std::uint64_t{1}; };
  words.word = [&](std::uint32_t id) { return std::string_view(list[id]); };
  const DeletionIndex index = build_deletion_index(words);
  IndexFence own;
  const IndexFence* through = built(own, index);
  for (std::string_view token : {"wrod", "wodr", "xyz", ""}) {
    EXPECT_EQ(symspell_lookup(index, token, through), symspell_lookup(index, token)) << token;
  }
}

}  // namespace
}  // namespace torv::drel::engine
