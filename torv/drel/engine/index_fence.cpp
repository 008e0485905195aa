#include "drel/engine/index_fence.h"

#include <algorithm>

#include "common/builtins.h"

namespace torv::drel::engine {

namespace {

// Reading the posts touches every page of the index once, about what a few hundred
// lookups touch: a message of a few words never builds the fence.
constexpr std::uint32_t kBuildAfter = 256;

}  // namespace

// The posts stay in the cache, so a search among them is bound by its branches: this one
// has none that depend on the data.
std::size_t IndexFence::posts_below(std::uint64_t hash) const {
  const std::uint64_t* base = posts_.data();
  std::size_t len = posts_.size();
  if (len == 0) return 0;
  while (len > 1) {
    const std::size_t half = len / 2;
    base += base[half - 1] < hash ? half : 0;
    len -= half;
  }
  return static_cast<std::size_t>(base - posts_.data()) + (*base < hash ? 1 : 0);
}

const IndexFence* IndexFence::ready(const DeletionIndex& index) {
  if (built_) return index_ == &index ? this : nullptr;
  if (++asked_ < kBuildAfter) return nullptr;
  built_ = true;
  index_ = &index;
  posts_.reserve(index.size() / kStride + 1);
  for (std::size_t i = 0; i < index.size(); i += kStride) posts_.push_back(index.hash_at(i));
  return this;
}

// Every record below post p hashes at most as post p - 1 does, every record from post p on
// at least as post p: with j posts below the hash, the answer lies after record
// (j - 1) * kStride and at or before record j * kStride. On records out of order (a
// damaged file) the answer is some position in the index, as a plain search's is.
void IndexFence::lower_bounds(const std::vector<std::uint64_t>& hashes,
                              std::vector<std::size_t>& at) const {
  const std::size_t n = hashes.size(), size = index_->size();
  at.assign(n, 0);
  std::vector<std::size_t> high(n);
  const char* records = index_->records().data();
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t below = posts_below(hashes[k]);
    at[k] = below == 0 ? 0 : (below - 1) * kStride + 1;
    high[k] = std::min(below * kStride, size);
    prefetch(records + (at[k] + (high[k] - at[k]) / 2) * kDeletionRecordSize);
  }
  for (bool open = n > 0; open;) {
    open = false;
    for (std::size_t k = 0; k < n; ++k) {
      if (at[k] >= high[k]) continue;
      const std::size_t mid = at[k] + (high[k] - at[k]) / 2;
      if (index_->hash_at(mid) < hashes[k]) {
        at[k] = mid + 1;
      } else {
        high[k] = mid;
      }
      if (at[k] >= high[k]) continue;
      // Fetched while the other searches take their step.
      prefetch(records + (at[k] + (high[k] - at[k]) / 2) * kDeletionRecordSize);
      open = true;
    }
  }
}

}  // namespace torv::drel::engine
