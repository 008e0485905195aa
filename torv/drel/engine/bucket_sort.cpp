#include "drel/engine/bucket_sort.h"

#include <algorithm>
#include <cstdint>

#include "drel/engine/deletion_record.h"

namespace torv::drel::engine {

namespace {

using record::get_le;
using record::get_record;
using record::put_record;

constexpr unsigned kTopBits = kBucketTopBits;
constexpr std::size_t kDigits = 256;
// Within a bucket the first pass takes this many bits at once: its counts stay within the
// first-level cache. Runs that come out longer are sorted a byte at a time from there on.
constexpr unsigned kFirstBits = 12;
constexpr int kRunShift = 64 - static_cast<int>(kTopBits + kFirstBits) - 8;
// Runs up to this many pairs are sorted by insertion.
constexpr std::size_t kInsertionMax = 16;

// Sorts [begin, end) by hash, keeping the order of pairs of equal hash.
void insertion_sort(DeletionEntry* begin, DeletionEntry* end) {
  for (DeletionEntry* i = begin + (begin != end); i < end; ++i) {
    const DeletionEntry e = *i;
    DeletionEntry* j = i;
    for (; j > begin && e.hash < (j - 1)->hash; --j) *j = *(j - 1);
    *j = e;
  }
}

// Counts the pairs of `a` of each value of the hash byte at `shift`; `start` gets where
// each value's run starts (one more entry than values).
void count_digits(const DeletionEntry* a, std::size_t n, int shift,
                  std::size_t (&start)[kDigits + 1]) {
  std::fill(start, start + kDigits + 1, 0);
  for (std::size_t i = 0; i < n; ++i) ++start[((a[i].hash >> shift) & (kDigits - 1)) + 1];
  for (std::size_t d = 1; d <= kDigits; ++d) start[d] += start[d - 1];
}

// Moves `from` into `to` grouped by the hash byte at `shift`, keeping the order within a
// group; `start` as count_digits gives it.
void scatter(const DeletionEntry* from, DeletionEntry* to, std::size_t n, int shift,
             const std::size_t (&start)[kDigits + 1]) {
  std::size_t next[kDigits];
  std::copy(start, start + kDigits, next);
  for (std::size_t i = 0; i < n; ++i) to[next[(from[i].hash >> shift) & (kDigits - 1)]++] = from[i];
}

void sort_into(DeletionEntry* from, DeletionEntry* to, std::size_t n, int shift);

// Sorts the `n` pairs at `a` by the hash bits below `shift` + 8 (those above are equal),
// using `spare` (room for `n`); the order of pairs of equal hash stays. The two sorts hand
// the pairs back and forth, a byte of the hash at a time, so no level copies them back.
void sort_in_place(DeletionEntry* a, DeletionEntry* spare, std::size_t n, int shift) {
  if (n <= kInsertionMax || shift < 0) {
    insertion_sort(a, a + n);
    return;
  }
  std::size_t start[kDigits + 1];
  count_digits(a, n, shift, start);
  scatter(a, spare, n, shift, start);
  for (std::size_t d = 0; d < kDigits; ++d) {
    const std::size_t size = start[d + 1] - start[d];
    if (size == 1) a[start[d]] = spare[start[d]];
    if (size > 1) sort_into(spare + start[d], a + start[d], size, shift - 8);
  }
}

// Sorts the `n` pairs at `from` as sort_in_place does, leaving them at `to`.
void sort_into(DeletionEntry* from, DeletionEntry* to, std::size_t n, int shift) {
  if (n <= kInsertionMax || shift < 0) {
    std::copy(from, from + n, to);
    insertion_sort(to, to + n);
    return;
  }
  std::size_t start[kDigits + 1];
  count_digits(from, n, shift, start);
  scatter(from, to, n, shift, start);
  for (std::size_t d = 0; d < kDigits; ++d) {
    const std::size_t size = start[d + 1] - start[d];
    if (size > 1) sort_in_place(to + start[d], from + start[d], size, shift - 8);
  }
}

// Spreads the `n` records at `in` over 2^kFirstBits runs by the hash bits just below the
// top ones, decoding them into `to` on the way; `start` gets where each run starts. A
// bucket of the full vocabulary leaves a handful of pairs per run, so most runs are sorted
// by insertion right away.
void scatter_records(const char* in, std::size_t n, DeletionEntry* to,
                     std::vector<std::uint32_t>& start) {
  constexpr int shift = 64 - kTopBits - kFirstBits;
  constexpr std::uint64_t mask = (std::uint64_t{1} << kFirstBits) - 1;
  start.assign((std::size_t{1} << kFirstBits) + 1, 0);
  for (std::size_t i = 0; i < n; ++i)
    ++start[((get_le(in + i * kDeletionRecordSize, 8) >> shift) & mask) + 1];
  for (std::size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
  std::vector<std::uint32_t>& next = start;  // walks each run's end; restored below
  for (std::size_t i = 0; i < n; ++i) {
    const DeletionEntry e = get_record(in + i * kDeletionRecordSize);
    to[next[(e.hash >> shift) & mask]++] = e;
  }
  for (std::size_t d = start.size() - 1; d > 0; --d) start[d] = start[d - 1];
  start[0] = 0;
}

}  // namespace

std::size_t sort_bucket(const char* in, std::size_t n, BucketScratch& scratch, char* out) {
  std::vector<std::uint32_t>& start = scratch.run_starts;
  scratch.entries.resize(2 * n);
  DeletionEntry* a = scratch.entries.data();
  if (n > UINT32_MAX) {
    for (std::size_t i = 0; i < n; ++i) a[i] = get_record(in + i * kDeletionRecordSize);
    sort_in_place(a, a + n, n, 64 - kTopBits - 8);
    start.assign(1, 0);
  } else {
    scatter_records(in, n, a, start);
  }
  for (std::size_t d = 0; d + 1 < start.size(); ++d) {
    const std::size_t size = start[d + 1] - start[d];
    if (size > 1) sort_in_place(a + start[d], a + n + start[d], size, kRunShift);
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && a[i] == a[i - 1]) continue;
    put_record(out + kept++ * kDeletionRecordSize, a[i]);
  }
  return kept;
}

}  // namespace torv::drel::engine
