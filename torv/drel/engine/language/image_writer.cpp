/*
 * Lays out and writes a language image: the constructor places each table in the header, in a
 * fixed order and 8-byte aligned, without copying bytes; write_to then copies the sections into
 * the caller's buffer and feeds every byte after the header to a digest, and the header goes in
 * last because only then is the checksum known.
 */
#include "drel/engine/language/image_writer.h"

#include <cstring>
#include <string>

#include "common/tables/digest.h"

namespace torv::drel::engine::image {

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
  // Context sections are laid out only when present; otherwise their ranges stay zero and
  // section() returns empty, since their data_ entries stay null.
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
  // Rounds up to the next multiple of 8: a size of 13 becomes 16, while 16 stays 16.
  size_ = (size_ + 7) & ~std::size_t{7};
  header_.section[s] = {size_, bytes};
  data_[s] = data;
  order_.push_back(s);
  size_ += bytes;
}

std::string_view Writer::section(Section s) const {
  if (data_[s] == nullptr) return {};
  return {static_cast<const char*>(data_[s]), header_.section[s].bytes};
}

// The bytes go in blocks that the digest reads while they are still in the cache.
void Writer::write_to(char* out) {
  constexpr std::size_t kStep = std::size_t{64} << 10;
  tables::DigestStream digest;
  std::size_t at = sizeof(Header);
  for (Section s : order_) {
    const SectionRange& range = header_.section[s];
    // The padding before each section is zeroed and digested, so the checksum covers fixed bytes
    // rather than whatever the buffer held.
    std::memset(out + at, 0, range.offset - at);
    digest.feed(std::string_view(out + at, range.offset - at));
    const std::string_view bytes = section(s);
    for (std::size_t done = 0; done < bytes.size(); done += kStep) {
      const std::string_view step = bytes.substr(done, kStep);
      std::memcpy(out + range.offset + done, step.data(), step.size());
      digest.feed(step);
    }
    at = range.offset + range.bytes;
  }
  header_.checksum = digest.finish();
  std::memcpy(out, &header_, sizeof header_);
}

}  // namespace torv::drel::engine::image
