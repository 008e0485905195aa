/*
 * Reads a vocabulary's frozen tables together with their added parts. Each lookup finds a frozen
 * range through an offsets array and treats it as empty when the offsets do not fit the id array.
 * It then pairs that range with the added ids of the same key in one IdList. Length lists and
 * skeleton groups both work this way. Context ids look in the added map first, then in the frozen
 * table.
 */
#include "drel/engine/language/vocab_tables.h"

namespace torv::drel::engine {

IdList LengthLists::operator[](std::size_t n) const {
  // Added lists exist only up to the longest added length, so a longer `n` gets no added part.
  const std::vector<std::uint32_t>* added_ids = n < added.size() ? &added[n] : nullptr;
  if (n >= frozen_lists) return IdList(nullptr, 0, added_ids);
  std::uint32_t begin = frozen_offsets[n], end = frozen_offsets[n + 1];
  if (begin > end || end > frozen_id_count) begin = end = 0;  // only a damaged image
  return IdList(frozen_ids + begin, end - begin, added_ids);
}

std::size_t LengthLists::frozen_size(std::size_t n) const {
  if (n >= frozen_lists) return 0;
  const std::uint32_t begin = frozen_offsets[n], end = frozen_offsets[n + 1];
  return begin <= end && end <= frozen_id_count ? end - begin : 0;
}

const std::uint64_t* LengthLists::rows(std::size_t n, std::size_t* blocks,
                                       const std::uint64_t** distinct) const {
  // Rows exist only when place_rows accepted the image. Each list spans 64 rows of `blocks` words:
  // a list of 130 ids has 3 blocks, so 192 row words. Its 8 distinct rows start at one eighth of
  // that same offset.
  if (frozen_rows == nullptr || n + 1 >= frozen_row_starts.size()) return nullptr;
  *blocks = (frozen_row_starts[n + 1] - frozen_row_starts[n]) / 64;
  *distinct = frozen_distinct + frozen_row_starts[n] / 8;
  return frozen_rows + frozen_row_starts[n];
}

std::uint64_t LengthLists::mask(std::size_t n, std::size_t k) const {
  const std::size_t frozen = frozen_size(n);
  if (k < frozen) return frozen_masks[frozen_offsets[n] + k];
  return added_masks[n][k - frozen];
}

void LengthLists::add(std::size_t n, std::uint32_t id, std::uint64_t mask) {
  if (added.size() <= n) {
    added.resize(n + 1);
    added_masks.resize(n + 1);
  }
  added[n].push_back(id);
  added_masks[n].push_back(mask);
}

std::optional<IdList> SkeletonGroups::find(std::string_view key) const {
  const auto* entry = added.find(key);
  const std::vector<std::uint32_t>* added_ids = entry ? &entry->second : nullptr;
  auto group = frozen.find(key);
  if (!group) {
    if (!added_ids) return std::nullopt;
    return IdList(nullptr, 0, added_ids);
  }
  std::uint32_t begin = group_offsets[*group], end = group_offsets[*group + 1];
  if (begin > end || end > group_id_count) begin = end = 0;  // only a damaged image
  return IdList(group_ids + begin, end - begin, added_ids);
}

std::size_t SkeletonGroups::size() const {
  std::size_t n = frozen.size();
  for (std::size_t i = 0; i < added.size(); ++i) {
    // A skeleton present in both the added and the frozen part counts once.
    if (!frozen.find(added.at(i).first)) ++n;
  }
  return n;
}

std::optional<std::uint32_t> ContextIds::find(std::string_view word) const {
  if (const auto* entry = added.find(word)) return entry->second;
  if (auto position = frozen.find(word)) return frozen_values[*position];
  return std::nullopt;
}

}  // namespace torv::drel::engine
