/*
 * Writes a language image as a header followed by the table sections. The constructor registers
 * each section in a fixed order and keeps only a pointer to its data, so the tables must outlive
 * the Writer. The header records each section's 8-aligned offset and byte length, and the context
 * sections are registered only when the tables have context. write walks the pieces twice through
 * each_piece: the first pass feeds the digest to set the checksum, and the second emits the header
 * followed by the same pieces.
 */
#include "drel/engine/image_writer.h"

#include <cstring>
#include <string>

#include "common/tables/digest.h"

namespace torv::drel::engine::image {

namespace {

// Zero bytes from here fill the padding between sections.
constexpr char kZeros[8] = {};

}  // namespace

Writer::Writer(const Tables& t, std::uint64_t key) {
  add(kWordOffsets, t.word_offsets);
  add(kWordBytes, t.word_bytes);
  add(kWordSlots, t.word_slots);
  add(kFreqs, t.freqs);
  add(kLenOffsets, t.len_offsets);
  add(kLenIds, t.len_ids);
  add(kLenMasks, t.len_masks);
  add(kLenRows, t.len_rows);
  add(kLenDistinct, t.len_distinct);
  add(kSkelSlots, t.skel_slots);
  add(kSkelKeyOffsets, t.skel_key_offsets);
  add(kSkelKeyBytes, t.skel_key_bytes);
  add(kSkelGroupOffsets, t.skel_group_offsets);
  add(kSkelIds, t.skel_ids);
  const std::string_view bigrams = t.bigrams.slot_bytes();
  add(kBigramSlots, bigrams.data(), bigrams.size());
  header_.bigram_pairs = t.bigrams.size();
  if (t.has_context) {
    header_.has_context = 1;
    header_.context_total = t.context_total;
    header_.context_pairs = t.ctx_pairs.size();
    add(kCtxCounts, t.ctx_counts);
    add(kCtxSlots, t.ctx_slots);
    add(kCtxKeyOffsets, t.ctx_key_offsets);
    add(kCtxKeyBytes, t.ctx_key_bytes);
    add(kCtxValues, t.ctx_values);
    const std::string_view pairs = t.ctx_pairs.slot_bytes();
    add(kCtxPairSlots, pairs.data(), pairs.size());
  }
  std::memcpy(header_.magic, kMagic, sizeof kMagic);
  header_.version = kVersion;
  header_.sections = kSectionCount;
  header_.key = key;
}

void Writer::add(Section s, const void* data, std::size_t bytes) {
  // Rounds the running size up to a multiple of 8 before placing the section, e.g. 13 becomes 16
  // while 16 stays 16.
  size_ = (size_ + 7) & ~std::size_t{7};
  header_.section[s] = {size_, bytes};
  data_[s] = data;
  order_.push_back(s);
  size_ += bytes;
}

std::string_view Writer::section(Section s) const {
  // A section with no stored data pointer reads as an empty view.
  if (data_[s] == nullptr) return {};
  return {static_cast<const char*>(data_[s]), header_.section[s].bytes};
}

bool Writer::each_piece(const std::function<bool(std::string_view)>& out) const {
  std::size_t at = sizeof(Header);
  for (Section s : order_) {
    const SectionRange& range = header_.section[s];
    // Padding is emitted whenever the next section's offset lies past the cursor. Any false result
    // from `out` stops the walk at once.
    if (range.offset > at && !out(std::string_view(kZeros, range.offset - at))) return false;
    // An empty section emits no piece, but the cursor still moves to its offset.
    if (range.bytes != 0 && !out(section(s))) return false;
    at = range.offset + range.bytes;
  }
  return true;
}

// The checksum takes a pass over the tables before the writing: the header comes first.
bool Writer::write(const std::function<bool(std::string_view)>& out) {
  // The digest covers the padding and sections but not the header. The checksum must be stored in
  // header_ before the header bytes are written.
  tables::DigestStream digest;
  each_piece([&digest](std::string_view piece) {
    digest.feed(piece);
    return true;
  });
  header_.checksum = digest.finish();
  if (!out(std::string_view(reinterpret_cast<const char*>(&header_), sizeof header_)))
    return false;
  return each_piece(out);
}

}  // namespace torv::drel::engine::image
