#include "drel/engine/image_writer.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "common/builtins.h"
#include "common/tables/digest.h"
#include "drel/engine/index_step.h"

namespace torv::drel::engine::image {

namespace {

// Appends keys as offsets (one more than keys) and bytes.
template <class KeyOf>
void add_keys(Writer& w, Section offsets, Section bytes, std::size_t n, KeyOf key_of) {
  std::vector<std::uint32_t> starts{0};
  starts.reserve(n + 1);
  std::size_t total = 0;
  for (std::size_t i = 0; i < n; ++i) total += std::string_view(key_of(i)).size();
  std::string all;
  all.reserve(total);
  for (std::size_t i = 0; i < n; ++i) {
    all += key_of(i);
    starts.push_back(static_cast<std::uint32_t>(all.size()));
  }
  w.add(offsets, std::move(starts));
  w.add(bytes, std::move(all));
}

template <class ListOf>
void add_lists(Writer& w, Section offsets, Section ids, std::size_t n, ListOf list_of) {
  std::vector<std::uint32_t> starts{0}, all;
  starts.reserve(n + 1);
  std::size_t total = 0;
  for (std::size_t i = 0; i < n; ++i) total += list_of(i).size();
  all.reserve(total);
  for (std::size_t i = 0; i < n; ++i) {
    const std::vector<std::uint32_t>& list = list_of(i);
    all.insert(all.end(), list.begin(), list.end());
    starts.push_back(static_cast<std::uint32_t>(all.size()));
  }
  w.add(offsets, std::move(starts));
  w.add(ids, std::move(all));
}

void add_context(Writer& w, const ContextModel& model) {
  const TextMap<std::uint32_t>& ids = model.ids.added;
  w.header().has_context = 1;
  w.header().context_total = model.total;
  w.header().context_pairs = model.pairs.size();
  w.borrow(kCtxCounts, model.counts.added);
  w.add(kCtxSlots, FrozenTextTable::make_slots(ids.size(), [&](std::uint32_t i) {
          return std::string_view(ids.at(i).first);
        }));
  add_keys(w, kCtxKeyOffsets, kCtxKeyBytes, ids.size(),
           [&](std::size_t i) { return ids.at(i).first; });
  std::vector<std::uint32_t> values;
  values.reserve(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) values.push_back(ids.at(i).second);
  w.add(kCtxValues, std::move(values));
  std::string_view pairs = model.pairs.slot_bytes();
  w.borrow(kCtxPairSlots, pairs.data(), pairs.size());
}

// Lays out the letter rows of every length list: 64 rows per list, one bit per word.
std::vector<std::uint64_t> letter_rows(const LengthLists& lists) {
  std::vector<std::uint64_t> rows;
  for (const std::vector<std::uint64_t>& masks : lists.added_masks) {
    const std::size_t blocks = blocks_of(masks.size()), start = rows.size();
    rows.resize(start + 64 * blocks, 0);
    for (std::size_t k = 0; k < masks.size(); ++k) {
      for (std::uint64_t m = masks[k]; m != 0; m &= m - 1) {
        rows[start + lowest_bit(m) * blocks + k / 64] |= std::uint64_t{1} << (k % 64);
      }
    }
  }
  return rows;
}

// Lays out the distinct-letter counts of every length list: 8 rows per list.
std::vector<std::uint64_t> distinct_rows(const LengthLists& lists) {
  std::vector<std::uint64_t> rows;
  for (const std::vector<std::uint64_t>& masks : lists.added_masks) {
    const std::size_t blocks = blocks_of(masks.size()), start = rows.size();
    rows.resize(start + 8 * blocks, 0);
    for (std::size_t k = 0; k < masks.size(); ++k) {
      std::uint64_t count = 0;
      for (std::uint64_t m = masks[k]; m != 0; m &= m - 1) ++count;
      for (unsigned bit = 0; bit < 8; ++bit) {
        if ((count >> bit) & 1) rows[start + bit * blocks + k / 64] |= std::uint64_t{1} << (k % 64);
      }
    }
  }
  return rows;
}

}  // namespace

void Writer::add(Section s, std::string&& bytes) {
  auto held = std::make_shared<std::string>(std::move(bytes));
  borrow(s, held->data(), held->size());
  held_.push_back(std::move(held));
}

void Writer::write_to(char* out) {
  std::size_t at = sizeof(Header);
  for (const Piece& piece : pieces_) {
    const SectionRange& range = header_.section[piece.section];
    std::memset(out + at, 0, range.offset - at);
    if (range.bytes != 0) std::memcpy(out + range.offset, piece.data, range.bytes);
    at = range.offset + range.bytes;
  }
  std::memcpy(header_.magic, kMagic, sizeof kMagic);
  header_.version = kVersion;
  header_.sections = kSectionCount;
  header_.checksum = tables::digest64(std::string_view(out, size_).substr(sizeof(Header)));
  std::memcpy(out, &header_, sizeof header_);
}

Writer::Writer(const Vocab& vocab, std::uint64_t key) {
  Writer& w = *this;
  const std::vector<std::string>& words = vocab.words.added;
  auto word = [&](std::uint32_t i) { return std::string_view(words[i]); };
  add_keys(w, kWordOffsets, kWordBytes, words.size(), [&](std::size_t i) { return words[i]; });
  w.add(kWordSlots, FrozenTextTable::make_slots(words.size(), word));
  w.borrow(kFreqs, vocab.freqs.added);
  const auto& lens = vocab.by_len.added;
  add_lists(
      w, kLenOffsets, kLenIds, lens.size(), [&](std::size_t n) -> const auto& { return lens[n]; });
  std::vector<std::uint64_t> masks;
  masks.reserve(vocab.words.added.size());
  for (const auto& list : vocab.by_len.added_masks)
    masks.insert(masks.end(), list.begin(), list.end());
  w.add(kLenMasks, std::move(masks));
  w.add(kLenRows, letter_rows(vocab.by_len));
  w.add(kLenDistinct, distinct_rows(vocab.by_len));
  const auto& skeletons = vocab.skeletons.added;
  w.add(kSkelSlots, FrozenTextTable::make_slots(skeletons.size(), [&](std::uint32_t i) {
          return std::string_view(skeletons.at(i).first);
        }));
  add_keys(w, kSkelKeyOffsets, kSkelKeyBytes, skeletons.size(),
           [&](std::size_t i) { return skeletons.at(i).first; });
  add_lists(
      w, kSkelGroupOffsets, kSkelIds,
      skeletons.size(), [&](std::size_t i) -> const auto& { return skeletons.at(i).second; });
  std::string_view bigrams = vocab.bigrams.slot_bytes();
  w.borrow(kBigramSlots, bigrams.data(), bigrams.size());
  w.header().bigram_pairs = vocab.bigrams.size();
  if (vocab.context) add_context(w, *vocab.context);
  w.header().key = key;
  w.header().fingerprint = vocab_fingerprint(vocab);
}

}  // namespace torv::drel::engine::image
