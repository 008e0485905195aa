#include "drel/engine/index/deletion_index.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "common/builtins.h"
#include "drel/engine/index/bucket_sort.h"
#include "drel/engine/index/deletion_record.h"
#include "drel/engine/index/index_fence.h"

namespace torv::drel::engine {

namespace {

using record::get_le;
using record::put_record;

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;
// The fill pass spreads pairs over 2^kTopBits buckets by their top hash bits: few enough
// write streams for the processor to keep every one open. Each bucket is then sorted on its
// own (bucket_sort.h), in a scratch area small enough for the cache.
constexpr unsigned kTopBits = kBucketTopBits;
constexpr std::size_t kTopBuckets = std::size_t{1} << kTopBits;

std::uint64_t fnv_feed(std::uint64_t h, std::string_view bytes) {
  for (unsigned char c : bytes) h = (h ^ c) * kFnvPrime;
  return h;
}

// Calls `fn` with the hash of every string of the delete set of `w`, repeats included.
// Feeding FNV-1a the kept bytes piece by piece hashes every deletion without building its
// string.
template <class Fn>
void for_each_delete_hash(std::string_view w, Fn&& fn) {
  const std::size_t n = w.size();
  fn(fnv_feed(kFnvOffset, w));
  if (n < 2) return;
  std::uint64_t prefix = kFnvOffset;  // hash state of w[0, i)
  for (std::size_t i = 0; i < n; ++i) {
    fn(fnv_feed(prefix, w.substr(i + 1)));
    if (n >= 3) {
      std::uint64_t middle = prefix;  // state of w[0, i) + w(i, j)
      for (std::size_t j = i + 1; j < n; ++j) {
        fn(fnv_feed(middle, w.substr(j + 1)));
        middle = (middle ^ static_cast<unsigned char>(w[j])) * kFnvPrime;
      }
    }
    prefix = (prefix ^ static_cast<unsigned char>(w[i])) * kFnvPrime;
  }
}

// Appends the hashes of the delete set of `w` (with repeats) to `out`.
void append_variant_hashes(std::string_view w, std::vector<std::uint64_t>& out) {
  for_each_delete_hash(w, [&out](std::uint64_t h) { out.push_back(h); });
}

// Fills `out` with the distinct delete-set hashes of `w`, ascending.
void distinct_variant_hashes(std::string_view w, std::vector<std::uint64_t>& out) {
  out.clear();
  append_variant_hashes(w, out);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

bool entry_less(const DeletionEntry& a, const DeletionEntry& b) {
  return a.hash != b.hash ? a.hash < b.hash : a.id < b.id;
}

std::size_t top_bucket(std::uint64_t hash) {
  return static_cast<std::size_t>(hash >> (64 - kTopBits));
}

// Calls `fn(hash, id)` for every delete-set hash of every indexed word, ids ascending; a
// hash that a word's delete set yields twice comes twice.
template <class Fn>
void for_each_variant_hash(const IndexWords& words, Fn&& fn) {
  for (std::size_t id = 0; id < words.count; ++id) {
    const auto word_id = static_cast<std::uint32_t>(id);
    if (words.freq(word_id) == 0) continue;
    for_each_delete_hash(words.word(word_id), [&](std::uint64_t h) { fn(h, word_id); });
  }
}

}  // namespace

// Counting first lets the records go straight into memory of their final size: hashing
// twice costs less than holding every pair twice.
DeletionIndexBuild::DeletionIndexBuild(const IndexWords& words)
    : words_(words), starts_(kTopBuckets + 1, 0) {
  for_each_variant_hash(words_,
                        [&](std::uint64_t h, std::uint32_t) { ++starts_[top_bucket(h) + 1]; });
  for (std::size_t b = 1; b <= kTopBuckets; ++b) starts_[b] += starts_[b - 1];
}

std::size_t DeletionIndexBuild::max_bytes() const { return starts_.back() * kDeletionRecordSize; }

// Each bucket is sorted into scratch memory and moved down into place, so its records
// never overwrite those of a bucket not yet sorted.
std::size_t DeletionIndexBuild::write(char* out) const {
  std::vector<std::size_t> next(starts_.begin(), starts_.end() - 1);
  for_each_variant_hash(words_, [&](std::uint64_t h, std::uint32_t id) {
    put_record(out + next[top_bucket(h)]++ * kDeletionRecordSize, {h, id});
  });
  BucketScratch scratch;
  std::size_t kept = 0;
  auto bucket = [&](std::size_t b) -> std::string_view {
    if (b >= kTopBuckets) return {};
    return {out + starts_[b] * kDeletionRecordSize,
            (starts_[b + 1] - starts_[b]) * kDeletionRecordSize};
  };
  for (std::size_t b = 0; b < kTopBuckets; ++b) {
    kept += sort_bucket(bucket(b).data(), starts_[b + 1] - starts_[b], scratch,
                        out + kept * kDeletionRecordSize, bucket(b + 1));
  }
  return kept * kDeletionRecordSize;
}

DeletionIndex build_deletion_index(const IndexWords& words) {
  return build_deletion_index(DeletionIndexBuild(words));
}

DeletionIndex build_deletion_index(const DeletionIndexBuild& build) {
  DeletionIndex index(build.max_bytes());
  index.size_ = build.write(index.owned_.get());
  return index;
}

DeletionIndex::DeletionIndex(const DeletionIndex& other) : DeletionIndex(other.size_) {
  if (size_ != 0) std::memcpy(owned_.get(), other.data_, size_);
}

DeletionIndex& DeletionIndex::operator=(const DeletionIndex& other) {
  if (this != &other) *this = DeletionIndex(other);
  return *this;
}

DeletionIndex::DeletionIndex(DeletionIndex&& other) noexcept { *this = std::move(other); }

DeletionIndex& DeletionIndex::operator=(DeletionIndex&& other) noexcept {
  if (this != &other) {
    owned_ = std::move(other.owned_);
    mapping_ = std::move(other.mapping_);
    size_ = std::exchange(other.size_, 0);
    other.data_ = nullptr;
    // Bytes read (not mapped) from an odd cache file may move with the mapping object.
    data_ = owned_ ? owned_.get() : size_ != 0 ? mapping_.data() : nullptr;
  }
  return *this;
}

Status DeletionIndex::check(const std::vector<std::uint64_t>& freqs) const {
  if (size_ % kDeletionRecordSize != 0) return fail("size is not a multiple of 12");
  // One byte per word keeps the random accesses of this pass in tables small enough for
  // the cache.
  std::vector<std::uint8_t> seen(freqs.size(), 0);  // 1: indexed, 2: indexed and named
  for (std::size_t id = 0; id < freqs.size(); ++id) seen[id] = freqs[id] != 0 ? 1 : 0;
  DeletionEntry previous;
  for (std::size_t i = 0; i < size(); ++i) {
    const DeletionEntry e = at(i);
    if (e.id >= seen.size() || seen[e.id] == 0)
      return fail("record names a word outside the index");
    if (i > 0 && !entry_less(previous, e)) return fail("records out of order");
    seen[e.id] = 2;
    previous = e;
  }
  for (std::uint8_t s : seen) {
    if (s == 1) return fail("records miss words of the vocabulary");
  }
  return {};
}

Result<DeletionIndex> DeletionIndex::from_mapping(sys::MappedFile file) {
  // The records stay in the mapping: a copy would fill tens of megabytes of fresh memory,
  // while lookups touch only the few pages they search.
  if (file.size() % kDeletionRecordSize != 0) return fail("size is not a multiple of 12");
  DeletionIndex index;
  index.mapping_ = std::move(file);
  index.data_ = index.mapping_.data();
  index.size_ = index.mapping_.size();
  return index;
}

Result<DeletionIndex> DeletionIndex::read_cache(const std::string& path,
                                                const std::vector<std::uint64_t>& freqs) {
  auto file = sys::MappedFile::open(path);
  if (!file) return fail(file.error().message);
  TORV_ASSIGN(DeletionIndex index, from_mapping(std::move(file).value()));
  TORV_TRY(index.check(freqs));
  return index;
}

DeletionIndex DeletionIndex::from_sorted(const std::vector<DeletionEntry>& entries) {
  DeletionIndex index(entries.size() * kDeletionRecordSize);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    put_record(index.owned_.get() + i * kDeletionRecordSize, entries[i]);
  }
  return index;
}

std::uint64_t DeletionIndex::hash_at(std::size_t i) const {
  return get_le(data_ + i * kDeletionRecordSize, 8);
}

std::uint32_t DeletionIndex::id_at(std::size_t i) const {
  return static_cast<std::uint32_t>(get_le(data_ + i * kDeletionRecordSize + 8, 4));
}

std::size_t DeletionIndex::lower_bound(std::uint64_t hash) const {
  std::size_t low = 0;
  std::size_t high = size();
  while (low < high) {
    std::size_t mid = low + (high - low) / 2;
    if (hash_at(mid) < hash) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

void DeletionIndex::lower_bounds(const std::vector<std::uint64_t>& hashes,
                                 std::vector<std::size_t>& at) const {
  const std::size_t n = hashes.size();
  at.assign(n, 0);
  std::vector<std::size_t> high(n, size());
  for (bool open = n > 0; open;) {
    for (std::size_t k = 0; k < n; ++k) {
      if (at[k] < high[k]) {
        torv::prefetch(data_ + (at[k] + (high[k] - at[k]) / 2) * kDeletionRecordSize);
      }
    }
    open = false;
    for (std::size_t k = 0; k < n; ++k) {
      if (at[k] >= high[k]) continue;
      const std::size_t mid = at[k] + (high[k] - at[k]) / 2;
      if (hash_at(mid) < hashes[k]) {
        at[k] = mid + 1;
      } else {
        high[k] = mid;
      }
      open = open || at[k] < high[k];
    }
  }
}

std::uint64_t fnv1a64(std::string_view bytes) { return fnv_feed(kFnvOffset, bytes); }

std::vector<std::string> delete_variants(std::string_view word) {
  std::vector<std::string> out{std::string(word)};
  std::unordered_set<std::string> seen{std::string(word)};
  if (word.size() < 2) return out;
  std::vector<std::string> first_level;
  for (std::size_t i = 0; i < word.size(); ++i) {
    std::string d = std::string(word.substr(0, i)).append(word.substr(i + 1));
    if (seen.insert(d).second) {
      out.push_back(d);
      first_level.push_back(std::move(d));
    }
  }
  for (const std::string& s : first_level) {
    if (s.size() < 2) continue;
    for (std::size_t i = 0; i < s.size(); ++i) {
      std::string d = s.substr(0, i) + s.substr(i + 1);
      if (seen.insert(d).second) out.push_back(std::move(d));
    }
  }
  return out;
}

std::vector<std::uint32_t> symspell_lookup(const DeletionIndex& index, std::string_view token) {
  return symspell_lookup(index, token, nullptr);
}

std::vector<std::uint32_t> symspell_lookup(const DeletionIndex& index, std::string_view token,
                                           const IndexFence* fence) {
  std::vector<std::uint64_t> hashes;
  distinct_variant_hashes(token, hashes);
  std::vector<std::size_t> starts;
  if (fence) {
    fence->lower_bounds(hashes, starts);
  } else {
    index.lower_bounds(hashes, starts);
  }
  std::vector<std::uint32_t> ids;
  for (std::size_t k = 0; k < hashes.size(); ++k) {
    for (std::size_t i = starts[k]; i < index.size() && index.hash_at(i) == hashes[k]; ++i) {
      ids.push_back(index.id_at(i));
    }
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

}  // namespace torv::drel::engine
