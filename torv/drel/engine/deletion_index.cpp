#include "drel/engine/deletion_index.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "drel/engine/index_fence.h"

namespace torv::drel::engine {

namespace {

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;
// The build's counting pass groups pairs by the top 16 bits of their hash.
constexpr unsigned kBucketBits = 16;

std::uint64_t fnv_feed(std::uint64_t h, std::string_view bytes) {
  for (unsigned char c : bytes) h = (h ^ c) * kFnvPrime;
  return h;
}

// Appends the hashes of the delete set of `w` (with repeats) to `out`. Feeding FNV-1a the
// kept bytes piece by piece hashes every deletion without building its string.
void append_variant_hashes(std::string_view w, std::vector<std::uint64_t>& out) {
  std::size_t n = w.size();
  out.push_back(fnv_feed(kFnvOffset, w));
  if (n < 2) return;
  std::uint64_t prefix = kFnvOffset;  // hash state of w[0, i)
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(fnv_feed(prefix, w.substr(i + 1)));
    if (n >= 3) {
      std::uint64_t middle = prefix;  // state of w[0, i) + w(i, j)
      for (std::size_t j = i + 1; j < n; ++j) {
        out.push_back(fnv_feed(middle, w.substr(j + 1)));
        middle = (middle ^ static_cast<unsigned char>(w[j])) * kFnvPrime;
      }
    }
    prefix = (prefix ^ static_cast<unsigned char>(w[i])) * kFnvPrime;
  }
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

std::size_t bucket_of(std::uint64_t hash) {
  return static_cast<std::size_t>(hash >> (64 - kBucketBits));
}

// The records are little-endian; on such a host a field is one plain load or store.
constexpr bool kLittleEndianHost = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

void put_le(char* out, std::uint64_t value, int bytes) {
  if (kLittleEndianHost) {
    std::memcpy(out, &value, static_cast<std::size_t>(bytes));
    return;
  }
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint64_t get_le(const char* in, int bytes) {
  std::uint64_t value = 0;
  if (kLittleEndianHost) {
    std::memcpy(&value, in, static_cast<std::size_t>(bytes));
    return value;
  }
  for (int i = 0; i < bytes; ++i)
    value |= std::uint64_t{static_cast<unsigned char>(in[i])} << (8 * i);
  return value;
}

void put_record(char* out, const DeletionEntry& e) {
  put_le(out, e.hash, 8);
  put_le(out + 8, e.id, 4);
}

DeletionEntry get_record(const char* in) {
  return {get_le(in, 8), static_cast<std::uint32_t>(get_le(in + 8, 4))};
}

// Calls `fn(hash, id)` for every delete-set hash of every indexed word, ids ascending; a
// hash that a word's delete set yields twice comes twice.
template <class Fn>
void for_each_variant_hash(const IndexWords& words, Fn&& fn) {
  std::vector<std::uint64_t> hashes;
  for (std::size_t id = 0; id < words.count; ++id) {
    if (words.freq(static_cast<std::uint32_t>(id)) == 0) continue;
    hashes.clear();
    append_variant_hashes(words.word(static_cast<std::uint32_t>(id)), hashes);
    for (std::uint64_t h : hashes) fn(h, static_cast<std::uint32_t>(id));
  }
}

// One slice [begin, end) of the records being checked, and what its check found.
struct SliceCheck {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<std::uint8_t> met;  // 1 for each word id the slice names
  const char* fault = nullptr;
};

// Checks that each record of the slice names an indexed word and comes after the record
// before it; marks the words it names. (hash, id) compares as one 96-bit number.
const char* check_slice(const DeletionIndex& index, const std::vector<std::uint8_t>& indexed,
                        SliceCheck& slice) {
  __extension__ typedef unsigned __int128 Key;
  auto key = [&](std::size_t i) { return (Key{index.hash_at(i)} << 32) | index.id_at(i); };
  const std::uint8_t* known = indexed.data();
  const std::size_t words = indexed.size();
  std::uint8_t* met = slice.met.data();
  Key previous = slice.begin > 0 ? key(slice.begin - 1) : 0;
  for (std::size_t i = slice.begin; i < slice.end; ++i) {
    Key k = key(i);
    auto id = static_cast<std::uint32_t>(k);
    if (id >= words || known[id] == 0) return "record names a word outside the index";
    if (k <= previous && i > 0) return "records out of order";
    met[id] = 1;
    previous = k;
  }
  return nullptr;
}

}  // namespace

// Builds in two passes over the words so that the only large allocation is the records
// themselves (hashing twice is far cheaper than holding every pair twice): the first pass
// counts the pairs of each top-bits bucket, the second writes each pair straight into its
// bucket; then each small bucket is sorted, freed of repeats and moved down into place.
DeletionIndex build_deletion_index(const IndexWords& words) {
  std::vector<std::size_t> starts((std::size_t{1} << kBucketBits) + 1, 0);
  for_each_variant_hash(words, [&](std::uint64_t h, std::uint32_t) { ++starts[bucket_of(h) + 1]; });
  for (std::size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
  DeletionIndex index(starts.back() * kDeletionRecordSize);
  char* records = index.owned_.get();
  std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
  for_each_variant_hash(words, [&](std::uint64_t h, std::uint32_t id) {
    put_record(&records[next[bucket_of(h)]++ * kDeletionRecordSize], {h, id});
  });
  std::vector<DeletionEntry> bucket;
  std::size_t kept = 0;
  for (std::size_t b = 0; b + 1 < starts.size(); ++b) {
    bucket.clear();
    for (std::size_t i = starts[b]; i < starts[b + 1]; ++i) {
      bucket.push_back(get_record(&records[i * kDeletionRecordSize]));
    }
    std::sort(bucket.begin(), bucket.end(), entry_less);
    bucket.erase(std::unique(bucket.begin(), bucket.end()), bucket.end());
    for (const DeletionEntry& e : bucket) put_record(&records[kept++ * kDeletionRecordSize], e);
  }
  index.size_ = kept * kDeletionRecordSize;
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
  // the cache. The programs start no threads, so the whole file is one slice.
  std::vector<std::uint8_t> indexed(freqs.size());
  for (std::size_t id = 0; id < freqs.size(); ++id) indexed[id] = freqs[id] != 0 ? 1 : 0;
  SliceCheck all;
  all.end = size();
  all.met.assign(freqs.size(), 0);
  if (const char* fault = check_slice(*this, indexed, all)) return fail(fault);
  for (std::size_t id = 0; id < indexed.size(); ++id) {
    if (indexed[id] && !all.met[id]) return fail("records miss words of the vocabulary");
  }
  return {};
}

Result<DeletionIndex> DeletionIndex::from_records(std::string_view records,
                                                  const std::vector<std::uint64_t>& freqs) {
  DeletionIndex index(records.size());
  if (!records.empty()) std::memcpy(index.owned_.get(), records.data(), records.size());
  TORV_TRY(index.check(freqs));
  return index;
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
        __builtin_prefetch(data_ + (at[k] + (high[k] - at[k]) / 2) * kDeletionRecordSize);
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
