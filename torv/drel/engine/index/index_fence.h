#pragma once
// A fence over the sorted records of a deletion index: the hash of every kStride-th
// record, small enough to stay in the processor's cache. A search first finds its stride
// among the fence posts, then reads only the records of that stride, where a search of
// the whole index would wander through a dozen far-apart pages of its mapping.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "drel/engine/index/deletion_index.h"

namespace torv::drel::engine {

// Holds the fence of one index, built on demand; the index must outlive it.
class IndexFence {
 public:
  // Records one lookup in `index`; returns the fence once enough lookups have asked for
  // it to pay for reading a post from every stride of the index, else nullptr.
  const IndexFence* ready(const DeletionIndex& index);
  // Sets `at[k]` to index.lower_bound(hashes[k]) for the index the fence was built on.
  void lower_bounds(const std::vector<std::uint64_t>& hashes, std::vector<std::size_t>& at) const;

 private:
  // Returns the number of posts below `hash`.
  std::size_t posts_below(std::uint64_t hash) const;
  // Records per stride: a stride's 1.5 KB lie on one or two pages.
  static constexpr std::size_t kStride = 128;
  const DeletionIndex* index_ = nullptr;
  // Top hash bits that index the directory of the posts.
  static constexpr unsigned kDirectoryBits = 16;
  std::vector<std::uint64_t> posts_;  // the hash of record k * kStride
  std::vector<std::uint32_t> directory_;
  std::uint32_t asked_ = 0;
  bool built_ = false;
};

}  // namespace torv::drel::engine
