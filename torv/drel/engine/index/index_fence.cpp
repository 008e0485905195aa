#include "drel/engine/index/index_fence.h"

#include <algorithm>

#include "common/builtins.h"

namespace torv::drel::engine {

namespace {

// Reading the posts touches every page of the index once, about what a few hundred
// lookups touch: a message of a few words never builds the fence.
constexpr std::uint32_t kBuildAfter = 256;

}  // namespace

// The posts of one top-bits bucket are few (the hashes are spread nearly evenly), so the
// directory gives the count below all but a handful, counted one by one.
std::size_t IndexFence::posts_below(std::uint64_t hash) const {
  const std::size_t bucket = static_cast<std::size_t>(hash >> (64 - kDirectoryBits));
  std::size_t below = directory_[bucket];
  const std::size_t end = directory_[bucket + 1];
  while (below < end && posts_[below] < hash) ++below;
  return below;
}

const IndexFence* IndexFence::ready(const DeletionIndex& index) {
  if (built_) return index_ == &index ? this : nullptr;
  if (++asked_ < kBuildAfter) return nullptr;
  built_ = true;
  index_ = &index;
  posts_.reserve(index.size() / kStride + 1);
  for (std::size_t i = 0; i < index.size(); i += kStride) posts_.push_back(index.hash_at(i));
  // directory_[b]: the posts whose top bits are below b. Posts out of order (a damaged
  // file) only make the counts wrong, never out of range.
  directory_.assign((std::size_t{1} << kDirectoryBits) + 1, 0);
  for (std::uint64_t post : posts_) ++directory_[(post >> (64 - kDirectoryBits)) + 1];
  for (std::size_t b = 1; b < directory_.size(); ++b) directory_[b] += directory_[b - 1];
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
