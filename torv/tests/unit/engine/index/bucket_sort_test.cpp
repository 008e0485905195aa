// One bucket of the index build, sorted on its own: every run length the fixed networks and
// their merge serve, equal hashes of different words, a word's repeats, and output written
// over the input or before it without touching what follows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "drel/engine/index/bucket_sort.h"
#include "drel/engine/index/deletion_record.h"

namespace torv::drel::engine {
namespace {

constexpr std::uint64_t kTop = std::uint64_t{0xA7} << 56;  // one bucket's top bits

std::string encode(const std::vector<DeletionEntry>& entries) {
  std::string out(entries.size() * kDeletionRecordSize, '\0');
  for (std::size_t i = 0; i < entries.size(); ++i)
    record::put_record(&out[i * kDeletionRecordSize], entries[i]);
  return out;
}

// Returns `entries` sorted by (hash, id) without repeats, the plain way.
std::vector<DeletionEntry> plainly_sorted(std::vector<DeletionEntry> entries) {
  auto less = [](const DeletionEntry& a, const DeletionEntry& b) {
    return std::tie(a.hash, a.id) < std::tie(b.hash, b.id);
  };
  std::sort(entries.begin(), entries.end(), less);
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  return entries;
}

// Sorts `entries` (ids ascending) with sort_bucket, its output `shift` records before its
// input in one buffer, and checks the result and the bytes after the input.
void expect_sorted(const std::vector<DeletionEntry>& entries, std::size_t shift) {
  const std::string input = encode(entries);
  const std::string tail(40, '\x5c');
  std::string buffer = std::string(shift * kDeletionRecordSize, '\0') + input + tail;
  BucketScratch scratch;
  char* in = &buffer[shift * kDeletionRecordSize];
  const std::size_t kept = sort_bucket(in, entries.size(), scratch, &buffer[0], tail);
  const std::string want = encode(plainly_sorted(entries));
  ASSERT_EQ(kept * kDeletionRecordSize, want.size());
  EXPECT_EQ(buffer.substr(0, want.size()), want);
  EXPECT_EQ(buffer.substr(buffer.size() - tail.size()), tail) << "written past the input";
}

struct Random {
  std::uint64_t x;
  std::uint64_t next() {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    return x ^ (x >> 29);
  }
};

TEST(bucket_sort, every_zero_one_pattern_of_a_run_is_sorted) {
  // Records that differ only in one low hash bit land in one run; by the zero-one principle a
  // network that sorts every such pattern sorts any keys.
  for (std::size_t n = 1; n <= 16; ++n) {
    SCOPED_TRACE(n);
    for (std::uint32_t pattern = 0; pattern < (1u << n); ++pattern) {
      std::vector<DeletionEntry> entries;
      for (std::uint32_t i = 0; i < n; ++i) entries.push_back({kTop | ((pattern >> i) & 1), i});
      expect_sorted(entries, 0);
      if (HasFatalFailure() || HasFailure()) return;
    }
  }
}

TEST(bucket_sort, random_buckets_of_many_sizes_with_shared_hashes_and_repeats) {
  Random random{42};
  // Small ids go into the keys; ids too wide for them leave the record's position there.
  for (std::uint32_t first_id : {0u, 0x80000000u})
    for (std::size_t n : {0, 1, 2, 7, 9, 16, 17, 33, 100, 1000, 5000, 40000}) {
      SCOPED_TRACE(testing::Message() << n << " records from id " << first_id);
      std::vector<DeletionEntry> entries;
      std::uint32_t id = first_id;
      while (entries.size() < n) {
        id += static_cast<std::uint32_t>(random.next() % 3);  // several records per word
        const std::uint64_t r = random.next();
        std::uint64_t hash = kTop | (r >> 8);
        if (r % 5 == 0 && !entries.empty()) hash = entries[r % entries.size()].hash;  // shared
        entries.push_back({hash, id});
        if (r % 7 == 0 && entries.size() < n) entries.push_back({hash, id});  // a word's repeat
      }
      for (std::size_t shift : {0, 3}) expect_sorted(entries, shift);
    }
}

TEST(bucket_sort, crowded_runs_past_the_networks_are_sorted) {
  Random random{7};
  std::vector<DeletionEntry> scattered;  // half the records in one run, in no order
  std::vector<DeletionEntry> shared;     // one delete string of many words, a few others
  for (std::uint32_t id = 0; id < 3000; ++id) {
    const std::uint64_t r = random.next();
    scattered.push_back({kTop | (id % 2 == 0 ? (r & 0xFF) : (r >> 8)), id});
    shared.push_back({kTop | (id % 10 == 0 ? (r & 0xFF) : 0x42), id});
  }
  expect_sorted(scattered, 0);
  expect_sorted(shared, 0);
}

}  // namespace
}  // namespace torv::drel::engine
