/*
 * Writes always go to an owned slot vector, so a table reading a frozen image copies it in on its
 * first set. set grows the table before probing so the load stays at most 0.7, and reserve
 * rebuilds the array and re-inserts each occupied slot through set.
 */
#include "common/tables/pair_counts.h"

#include <algorithm>
#include <utility>

namespace torv::tables {

template <class Count>
PairCounts<Count>& PairCounts<Count>::operator=(const PairCounts& other) {
  if (this == &other) return *this;
  owned_ = other.owned_;
  size_slots_ = other.size_slots_;
  size_ = other.size_;
  // A copy of an owning table points at its own vector; a copy of a frozen one shares the image
  // the caller keeps alive.
  slots_ = other.owned_.empty() ? other.slots_ : owned_.data();
  return *this;
}

template <class Count>
PairCounts<Count>& PairCounts<Count>::operator=(PairCounts&& other) noexcept {
  if (this == &other) return *this;
  // Read before the move, after which other.owned_ no longer tells the two kinds apart.
  const bool frozen = other.owned_.empty();
  owned_ = std::move(other.owned_);
  slots_ = frozen ? other.slots_ : owned_.data();
  size_slots_ = std::exchange(other.size_slots_, 0);
  size_ = std::exchange(other.size_, 0);
  other.slots_ = nullptr;
  other.owned_.clear();
  return *this;
}

template <class Count>
void PairCounts<Count>::own() {
  if (!owned_.empty() || size_slots_ == 0) return;
  owned_.assign(slots_, slots_ + size_slots_);
  slots_ = owned_.data();
}

template <class Count>
void PairCounts<Count>::reserve(std::size_t n) {
  // Linear probing stays short below a load of 0.7.
  std::size_t capacity = std::max<std::size_t>(16, n + n * 3 / 7 + 1);
  // Example: reserve(20) asks for 20 + 60/7 + 1 = 29 slots; a request no larger than the current
  // size keeps the table as is.
  if (capacity <= size_slots_) return;
  std::vector<Slot> old(slots_, slots_ + size_slots_);
  owned_.assign(capacity, Slot{kNone, kNone, Count{}});
  slots_ = owned_.data();
  size_slots_ = capacity;
  size_ = 0;
  for (const Slot& slot : old) {
    if (slot.first != kNone || slot.second != kNone) set(slot.first, slot.second, slot.count);
  }
}

template <class Count>
void PairCounts<Count>::set(std::uint32_t first, std::uint32_t second, Count count) {
  own();
  // Example: at 16 slots the twelfth pair gives 120 > 112, so the table grows through reserve(24)
  // to 35 slots.
  if ((size_ + 1) * 10 > size_slots_ * 7) reserve((size_ + 1) * 2);
  std::size_t i = slot_of(first, second);
  while (!(owned_[i].first == kNone && owned_[i].second == kNone) &&
         !(owned_[i].first == first && owned_[i].second == second)) {
    i = next(i);
  }
  if (owned_[i].first == kNone && owned_[i].second == kNone) ++size_;
  owned_[i] = Slot{first, second, count};
}

template class PairCounts<std::uint32_t>;
template class PairCounts<std::uint64_t>;

}  // namespace torv::tables
