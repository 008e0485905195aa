/*
 * Holds the out-of-line members of the vocabulary columns: copying an id run or a count column
 * into a vector, comparing a word list with a vector, and the count column's writes. Setting a
 * count on a frozen id never writes the mapped frozen array. It records an override in `changed`
 * instead, and reads of frozen ids search that list first.
 */
#include "drel/engine/language/vocab_columns.h"

namespace torv::drel::engine {

std::vector<std::uint32_t> IdList::to_vector() const {
  std::vector<std::uint32_t> out;
  out.reserve(size());
  for (std::size_t k = 0; k < size(); ++k) out.push_back((*this)[k]);
  return out;
}

bool WordList::operator==(const std::vector<std::string>& other) const {
  if (other.size() != size()) return false;
  for (std::size_t i = 0; i < size(); ++i) {
    if ((*this)[i] != other[i]) return false;
  }
  return true;
}

// This is a linear search over every override. Each id holds at most one entry, because set
// updates an existing entry in place.
std::uint64_t CountColumn::changed_or_frozen(std::size_t id) const {
  for (const auto& [changed_id, value] : changed) {
    if (changed_id == id) return value;
  }
  return frozen[id];
}

// Ids at or past frozen_size index `added` directly. For example, with frozen_size 10, id 12
// writes added[2].
void CountColumn::set(std::size_t id, std::uint64_t value) {
  if (id >= frozen_size) {
    added[id - frozen_size] = value;
    return;
  }
  for (auto& entry : changed) {
    if (entry.first == id) {
      entry.second = value;
      return;
    }
  }
  changed.emplace_back(static_cast<std::uint32_t>(id), value);
}

std::vector<std::uint64_t> CountColumn::to_vector() const {
  std::vector<std::uint64_t> out;
  out.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) out.push_back((*this)[i]);
  return out;
}

}  // namespace torv::drel::engine
