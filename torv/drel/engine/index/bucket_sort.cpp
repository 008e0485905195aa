#include "drel/engine/index/bucket_sort.h"

#include <algorithm>
#include <cstdint>

#include "common/builtins.h"
#include "drel/engine/index/deletion_record.h"

namespace torv::drel::engine {

namespace {

using record::get_le;
using record::put_le;

// The hash bits below the bucket's: all that tells the records of a bucket apart.
constexpr unsigned kLowBits = 64 - kBucketTopBits;
// A bucket is spread over runs of 4 to 8 records on average (2^kRunShrink positions per run).
constexpr unsigned kRunShrink = 3;
// Runs up to this long are sorted by a fixed network of compare-exchanges.
constexpr std::size_t kNetworkMax = 8;
constexpr std::size_t kCacheLine = 64;

// Returns how many bits number `n` positions.
unsigned bits_for_positions(std::size_t n) {
  unsigned bits = 0;
  while (bits < 64 && (std::size_t{1} << bits) < n) ++bits;
  return bits;
}

// Puts the smaller of `a` and `b` in `a`; compiles to conditional moves, not branches.
inline void order(std::uint64_t& a, std::uint64_t& b) {
  const std::uint64_t low = a < b ? a : b;
  b = a < b ? b : a;
  a = low;
}

// Merges the sorted a[0, 8) and a[8, n) (`n` at most 16) without a branch on the keys.
void merge_halves(std::uint64_t* a, std::size_t n) {
  std::uint64_t merged[2 * kNetworkMax];
  std::size_t i = 0;
  std::size_t j = kNetworkMax;
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint64_t x = i < kNetworkMax ? a[i] : UINT64_MAX;
    const std::uint64_t y = j < n ? a[j] : UINT64_MAX;
    const bool take_x = x < y;
    merged[k] = take_x ? x : y;
    i += take_x;
    j += !take_x;
  }
  std::copy(merged, merged + n, a);
}

// Sorts a run longer than the networks serve. Such a run is mostly one delete string shared
// by many words, so it comes nearly in order (ids ascending): insertion while that pays, a
// full sort once the moves pass a linear budget, so no run turns quadratic.
void sort_long_run(std::uint64_t* a, std::size_t n) {
  std::size_t budget = 8 * n;
  for (std::size_t i = 1; i < n; ++i) {
    const std::uint64_t key = a[i];
    std::size_t j = i;
    for (; j > 0 && key < a[j - 1]; --j) a[j] = a[j - 1];
    a[j] = key;
    if (i - j > budget) return std::sort(a, a + n);
    budget -= i - j;
  }
}

// Sorts the `n` keys at `a`. The keys are random, so insertion sort would mispredict about
// once per key; a network of up to 8 keys runs without a branch, and two of them merged
// serve up to 16. The networks have the least known number of compare-exchanges for their size
// (Knuth, The Art of Computer Programming, vol. 3, 5.3.4); the tests try every zero-one input.
void sort_run(std::uint64_t* a, std::size_t n) {
  auto o = [a](int i, int j) { order(a[i], a[j]); };
  switch (n) {
    case 0:
    case 1: return;
    case 2: o(0, 1); return;
    case 3: o(0, 2), o(0, 1), o(1, 2); return;
    case 4: o(0, 2), o(1, 3), o(0, 1), o(2, 3), o(1, 2); return;
    case 5: o(0, 3), o(1, 4), o(0, 2), o(1, 3), o(0, 1), o(2, 4), o(1, 2), o(3, 4), o(2, 3); return;
    case 6:
      o(0, 5), o(1, 3), o(2, 4), o(1, 2), o(3, 4), o(0, 3), o(2, 5), o(0, 1), o(2, 3), o(4, 5);
      o(1, 2), o(3, 4);
      return;
    case 7:
      o(0, 6), o(2, 3), o(4, 5), o(0, 2), o(1, 4), o(3, 6), o(0, 1), o(2, 5), o(3, 4), o(1, 2);
      o(4, 6), o(2, 3), o(4, 5), o(1, 2), o(3, 4), o(5, 6);
      return;
    case kNetworkMax:
      o(0, 2), o(1, 3), o(4, 6), o(5, 7), o(0, 4), o(1, 5), o(2, 6), o(3, 7), o(0, 1), o(2, 3);
      o(4, 5), o(6, 7), o(2, 4), o(3, 5), o(1, 4), o(3, 6), o(1, 2), o(3, 4), o(5, 6);
      return;
    default:
      if (n > 2 * kNetworkMax) return sort_long_run(a, n);
      sort_run(a, kNetworkMax);
      sort_run(a + kNetworkMax, n - kNetworkMax);
      merge_halves(a, n);
  }
}

// How one bucket's records become 64-bit keys: the hash bits below the bucket's and the
// run's, then the word id where it fits, else the record's position in the bucket (positions
// follow the ids). Either way sorting the keys sorts the records by (hash, id).
struct KeyLayout {
  unsigned run_bits;
  unsigned rest_bits;  // the hash bits in a key
  unsigned tail_bits;
  bool by_id;

  KeyLayout(std::size_t n, std::uint32_t last_id) {
    const unsigned position_bits = bits_for_positions(n);
    run_bits = position_bits > kRunShrink ? position_bits - kRunShrink : 0;
    rest_bits = kLowBits - run_bits;
    const unsigned id_bits = bits_for_positions(std::size_t{last_id} + 1);
    by_id = rest_bits + id_bits <= 64;
    tail_bits = by_id ? id_bits : position_bits;
  }
  std::size_t runs() const { return std::size_t{1} << run_bits; }
  std::size_t run_of(std::uint64_t hash) const { return (hash >> rest_bits) & (runs() - 1); }
  std::uint64_t key(std::uint64_t hash, std::uint64_t tail) const {
    return ((hash & ((std::uint64_t{1} << rest_bits) - 1)) << tail_bits) | tail;
  }
  std::uint64_t run_hash(std::uint64_t top, std::size_t run) const {
    return top | (static_cast<std::uint64_t>(run) << rest_bits);
  }
  std::uint64_t tail_mask() const { return (std::uint64_t{1} << tail_bits) - 1; }
};

// Spreads the `n` records at `in` over the runs as keys into `keys` (and, keyed by
// position, their ids into `ids`); `ends` gets where each run ends.
template <bool ById>
void scatter(const char* in, std::size_t n, const KeyLayout& layout, std::uint64_t* keys,
             std::uint32_t* ids, std::vector<std::uint32_t>& ends) {
  ends.assign(layout.runs() + 1, 0);
  std::uint32_t* next = ends.data();
  for (std::size_t i = 0; i < n; ++i)
    ++next[layout.run_of(get_le(in + i * kDeletionRecordSize, 8)) + 1];
  for (std::size_t r = 1; r <= layout.runs(); ++r) next[r] += next[r - 1];
  for (std::size_t i = 0; i < n; ++i) {
    const char* rec = in + i * kDeletionRecordSize;
    const std::uint64_t hash = get_le(rec, 8);
    const auto id = static_cast<std::uint32_t>(get_le(rec + 8, 4));
    if (!ById) ids[i] = id;
    keys[next[layout.run_of(hash)]++] = layout.key(hash, ById ? id : i);
  }
}

// Sorts the runs and writes their records to `out`, each once; returns how many. Every
// record is stored, a repeat over the one before it, so no branch waits on the keys; the
// input is all read by now, and a store never reaches past its end. The bytes of `next`
// are fetched meanwhile.
template <bool ById>
std::size_t sort_and_write(const KeyLayout& layout, std::uint64_t top, BucketScratch& scratch,
                           char* out, std::string_view next) {
  std::uint64_t* keys = scratch.keys.data();
  const std::uint32_t* ids = scratch.ids.data();
  const std::uint64_t tail_mask = layout.tail_mask();
  std::uint64_t last_hash = top ^ (std::uint64_t{1} << 63);  // no record's hash
  std::uint32_t last_id = 0;
  std::size_t kept = 0;
  std::size_t begin = 0;
  const std::size_t fetch_step = (next.size() + layout.runs() - 1) / layout.runs();
  std::size_t fetched = 0;
  for (std::size_t r = 0; r < layout.runs(); ++r) {
    for (const std::size_t due = std::min(next.size(), (r + 1) * fetch_step); fetched < due;
         fetched += kCacheLine)
      torv::prefetch(next.data() + fetched);
    const std::size_t end = scratch.run_ends[r];
    sort_run(keys + begin, end - begin);
    const std::uint64_t run_hash = layout.run_hash(top, r);
    for (std::size_t k = begin; k < end; ++k) {
      const std::uint64_t hash = run_hash | (keys[k] >> layout.tail_bits);
      const auto id =
          static_cast<std::uint32_t>(ById ? keys[k] & tail_mask : ids[keys[k] & tail_mask]);
      char* rec = out + kept * kDeletionRecordSize;
      put_le(rec, hash, 8);
      put_le(rec + 8, id, 4);
      kept += static_cast<std::size_t>((hash != last_hash) | (id != last_id));
      last_hash = hash;
      last_id = id;
    }
    begin = end;
  }
  return kept;
}

}  // namespace

std::size_t sort_bucket(const char* in, std::size_t n, BucketScratch& scratch, char* out,
                        std::string_view next) {
  if (n == 0) return 0;
  const auto last_id =
      static_cast<std::uint32_t>(get_le(in + (n - 1) * kDeletionRecordSize + 8, 4));
  const KeyLayout layout(n, last_id);
  const std::uint64_t top = get_le(in, 8) >> kLowBits << kLowBits;
  scratch.keys.resize(n);
  if (layout.by_id) {
    scatter<true>(in, n, layout, scratch.keys.data(), nullptr, scratch.run_ends);
    return sort_and_write<true>(layout, top, scratch, out, next);
  }
  scratch.ids.resize(n);
  scatter<false>(in, n, layout, scratch.keys.data(), scratch.ids.data(), scratch.run_ends);
  return sort_and_write<false>(layout, top, scratch, out, next);
}

}  // namespace torv::drel::engine
