#pragma once
// The symmetric-delete index: every word of non-zero frequency stored under the hashes of
// all strings made from it by deleting up to two bytes. Its cache file is in
// deletion_cache.h; language/vocab_index.h fills a vocabulary's index.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/sys/mapped_file.h"

namespace torv::drel::engine {

class IndexFence;

// Describes the words to index: the frequency of each id (0: not indexed) and its bytes.
struct IndexWords {
  std::size_t count = 0;
  std::function<std::uint64_t(std::uint32_t)> freq;
  std::function<std::string_view(std::uint32_t)> word;
};

// Gives the size in bytes of one index record: 8 bytes of hash, 4 of word id, little-endian.
inline constexpr std::size_t kDeletionRecordSize = 12;

// Holds one (deletion hash, word id) pair.
struct DeletionEntry {
  std::uint64_t hash = 0;
  std::uint32_t id = 0;
  bool operator==(const DeletionEntry& other) const { return hash == other.hash && id == other.id; }
};

class DeletionIndexBuild;

// Holds the (hash, word id) pairs sorted by hash then id, without duplicates, packed in
// exactly the cache file's record layout so that a cache read needs no decoding pass. A
// built index owns its records; one read from the cache keeps them in the file's mapping.
class DeletionIndex {
 public:
  // Makes an empty index.
  DeletionIndex() = default;
  // Copies the records; moving takes them over and leaves `other` empty.
  DeletionIndex(const DeletionIndex& other);
  DeletionIndex& operator=(const DeletionIndex& other);
  DeletionIndex(DeletionIndex&& other) noexcept;
  DeletionIndex& operator=(DeletionIndex&& other) noexcept;

  // Maps the cache file at `path` and checks it as check() does; the index reads its
  // records from the mapping.
  static Result<DeletionIndex> read_cache(const std::string& path,
                                          const std::vector<std::uint64_t>& freqs);
  // Returns an index that reads its records from `file`, checking only that it holds whole
  // records; check() does the rest.
  static Result<DeletionIndex> from_mapping(sys::MappedFile file);
  // Checks that the records can only be the index of a vocabulary with these frequencies:
  // whole records, strictly ascending by (hash, id), naming exactly the ids whose frequency
  // is not 0.
  Status check(const std::vector<std::uint64_t>& freqs) const;
  // Returns an index of `entries`, which must already be sorted and free of duplicates.
  static DeletionIndex from_sorted(const std::vector<DeletionEntry>& entries);

  // Returns the number of pairs.
  std::size_t size() const { return size_ / kDeletionRecordSize; }
  // Returns true when the index holds no pairs.
  bool empty() const { return size_ == 0; }
  // Returns the pair at position `i` (below size()).
  DeletionEntry at(std::size_t i) const { return {hash_at(i), id_at(i)}; }
  // Returns the hash of the pair at position `i`.
  std::uint64_t hash_at(std::size_t i) const;
  // Returns the word id of the pair at position `i`.
  std::uint32_t id_at(std::size_t i) const;
  // Returns the position of the first pair whose hash is not below `hash`.
  std::size_t lower_bound(std::uint64_t hash) const;
  // Sets `at[k]` to lower_bound(hashes[k]); the searches run side by side, so their
  // fetches from the (mapped, tens of megabytes) records overlap.
  void lower_bounds(const std::vector<std::uint64_t>& hashes, std::vector<std::size_t>& at) const;
  // Returns the records exactly as the cache file stores them.
  std::string_view records() const { return {data_, size_}; }

 private:
  friend DeletionIndex build_deletion_index(const DeletionIndexBuild& build);
  // Makes room for `bytes` bytes, left unset: every byte is written before it is read, and
  // zeroing tens of megabytes first would cost about as much as filling them.
  explicit DeletionIndex(std::size_t bytes)
      : owned_(new char[bytes]), data_(owned_.get()), size_(bytes) {}
  std::unique_ptr<char[]> owned_;  // the records of a built or copied index
  sys::MappedFile mapping_;        // the records of an index read from the cache
  const char* data_ = nullptr;     // the records, in one of the two above
  std::size_t size_ = 0;
};

// Returns the 64-bit FNV-1a hash of `bytes`.
std::uint64_t fnv1a64(std::string_view bytes);
// Returns the delete set of `word`: itself and every string made by deleting one byte, or
// two bytes where the one-byte deletion still has two bytes; each string once.
std::vector<std::string> delete_variants(std::string_view word);
// Returns the ids of the indexed words that share a delete-set hash with `token`,
// ascending and each once (callers pass the lower-cased token).
std::vector<std::uint32_t> symspell_lookup(const DeletionIndex& index, std::string_view token);
// Does the same, searching through `fence` (built on `index`) when it is not nullptr.
std::vector<std::uint32_t> symspell_lookup(const DeletionIndex& index, std::string_view token,
                                           const IndexFence* fence);

// Plans the build of an index: counts the (hash, id) pairs that go into it, a word's
// repeated deletions included, so that the records can be written straight into memory
// (or a file mapping) of their final size.
class DeletionIndexBuild {
 public:
  // Counts the pairs of the words of non-zero frequency of `words`, which must outlive this.
  explicit DeletionIndexBuild(const IndexWords& words);
  // Returns the most bytes the records can take (before a word's repeats are dropped).
  std::size_t max_bytes() const;
  // Writes the records, sorted and without repeats, to `out` (room for max_bytes());
  // returns the bytes written.
  std::size_t write(char* out) const;

 private:
  const IndexWords& words_;
  std::vector<std::size_t> starts_;  // the first pair of each top-bits bucket
};

// Builds the index of every word of non-zero frequency.
DeletionIndex build_deletion_index(const IndexWords& words);
// Builds the index that `build` counted, in memory.
DeletionIndex build_deletion_index(const DeletionIndexBuild& build);

}  // namespace torv::drel::engine
