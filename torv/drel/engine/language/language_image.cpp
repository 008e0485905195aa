/*
 * Builds, checks, maps and writes the cache file that freezes parsed language tables, and turns
 * either a mapped file or tables held in memory into a Vocab that reads them in place. open checks
 * the header and each section range against the file size, verifies the checksum unless a stamp
 * already matches this file's identity, then points section_ into the mapping. hold instead points
 * section_ at what a Writer reports for the held tables. Both paths therefore share view as the
 * one reader. write lays the held tables straight into the file, records a stamp and removes other
 * images with the same prefix.
 */
#include "drel/engine/language/language_image.h"

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "common/sys/fs.h"
#include "common/tables/digest.h"
#include "drel/engine/index/cache_files.h"
#include "drel/engine/language/image_writer.h"
#include "drel/engine/language/vocab_index.h"

namespace torv::drel::engine {

using namespace image;  // the file layout, shared with the writer

namespace {

// Image files and their stamps share this start; remove_other_images touches only names that carry
// it.
constexpr std::string_view kPrefix = "drel-langdata-";

// Finds where each frozen list's rows start; none when the lists and rows disagree.
void place_rows(LengthLists& lists, const std::uint64_t* rows, std::size_t row_words,
                const std::uint64_t* distinct, std::size_t distinct_words) {
  // starts[n] is where list n begins in the rows section; a list spanning b blocks adds 64*b
  // words.
  std::vector<std::size_t> starts{0};
  for (std::size_t n = 0; n < lists.frozen_lists; ++n) {
    const std::uint32_t begin = lists.frozen_offsets[n], end = lists.frozen_offsets[n + 1];
    // Returning here leaves frozen_rows, frozen_distinct and frozen_row_starts unset, so the row
    // data goes unused.
    if (begin > end || end > lists.frozen_id_count) return;
    starts.push_back(starts.back() + 64 * blocks_of(end - begin));
  }
  // The parser gives each block 64 letter-row words and 8 count-bit words, so the distinct section
  // must be exactly one eighth of the rows.
  if (starts.back() != row_words || starts.back() / 8 != distinct_words) return;
  lists.frozen_rows = rows;
  lists.frozen_distinct = distinct;
  lists.frozen_row_starts = std::move(starts);
}

// Checks that every section lies inside the file and that the arrays agree in length.
bool sections_fit(const Header& h, std::size_t size) {
  for (const SectionRange& s : h.section) {
    if (s.bytes == 0) continue;  // an empty section is never read
    // Sections start 8-byte aligned past the header; the length test is written as bytes > size -
    // offset so that it cannot wrap.
    if (s.offset % 8 != 0 || s.offset < sizeof(Header) || s.offset > size ||
        s.bytes > size - s.offset) {
      return false;
    }
  }
  auto bytes = [&](Section s) { return h.section[s].bytes; };
  // Per-word arrays are checked against this count, e.g. 10 words need 80 bytes of freqs and 44
  // bytes of word offsets (11 entries of 4).
  const std::uint64_t words = bytes(kFreqs) / 8;
  bool ok = bytes(kFreqs) % 8 == 0 && bytes(kWordOffsets) == (words + 1) * 4 &&
            bytes(kWordSlots) % 8 == 0 && bytes(kLenOffsets) >= 4 && bytes(kLenOffsets) % 4 == 0 &&
            bytes(kLenIds) % 4 == 0 && bytes(kLenMasks) == bytes(kLenIds) * 2 &&
            bytes(kLenRows) % 8 == 0 && bytes(kLenDistinct) % 8 == 0 &&
            bytes(kSkelSlots) % 8 == 0 && bytes(kSkelKeyOffsets) >= 4 &&
            bytes(kSkelKeyOffsets) % 4 == 0 && bytes(kSkelGroupOffsets) == bytes(kSkelKeyOffsets) &&
            bytes(kSkelIds) % 4 == 0 && bytes(kBigramSlots) % sizeof(BigramCounts::Slot) == 0;
  // The context sections are only checked when the header says a model is stored, as view reads
  // them only then; kCtxValues holds one id per key, one entry fewer than the key offsets.
  if (h.has_context != 0) {
    ok = ok && bytes(kCtxCounts) % 8 == 0 && bytes(kCtxSlots) % 8 == 0 &&
         bytes(kCtxKeyOffsets) >= 4 && bytes(kCtxKeyOffsets) % 4 == 0 &&
         bytes(kCtxValues) + 4 == bytes(kCtxKeyOffsets) &&
         bytes(kCtxPairSlots) % sizeof(ContextPairs::Slot) == 0;
  }
  return ok;
}

// The stamp sits beside the image under the same hex key but ends in .ok; known_checked compares
// it with the file's identity to skip the checksum.
std::string stamp_path(const std::string& folder, std::uint64_t key) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(key));
  return sys::join(folder, std::string(kPrefix) + hex + ".ok");
}

void remove_other_images(const std::string& folder, const std::string& keep) {
  auto names = sys::list_dir(folder);
  if (!names) return;
  // keep names an .img file; dropping its last four characters and adding .ok gives its stamp's
  // name.
  const std::string keep_stamp = keep.substr(0, keep.size() - 4) + ".ok";
  for (const std::string& name : *names) {
    if (name.compare(0, kPrefix.size(), kPrefix) != 0) continue;
    const std::string path = sys::join(folder, name);
    const bool ends_img = name.size() > 4 && name.compare(name.size() - 4, 4, ".img") == 0;
    const bool ends_ok = name.size() > 3 && name.compare(name.size() - 3, 3, ".ok") == 0;
    // Temporary names go only once is_stale says so; other prefixed names go unless they are the
    // kept image or its stamp.
    const bool remove = is_temp_name(name)
                            ? is_stale(path)
                            : (ends_img && name != keep) || (ends_ok && name != keep_stamp);
    // Only regular files are removed, without following links, and a failed removal is ignored.
    if (remove && sys::is_regular_file_nofollow(path)) (void)sys::remove_file(path);
  }
}

}  // namespace

std::uint64_t LanguageImage::key_of(const LanguageSources& sources) {
  // The format version is part of the key, so a new version names a different file.
  std::uint64_t parts[5] = {kVersion, sources.vocab.digest, 0, 0, 0};
  int k = 2;
  // The optional files fill parts[2..4] in the order bigrams, context unigrams, context bigrams.
  for (const auto& file : {sources.bigrams, sources.context_unigrams, sources.context_bigrams}) {
    // An absent file and an empty one must differ: the marker is no digest of bytes.
    parts[k++] = file ? file->digest : 0x616273656e74ull;
  }
  // The key is the digest of the raw bytes of the five 64-bit words.
  return tables::digest64(std::string_view(reinterpret_cast<const char*>(parts), sizeof parts));
}

std::string LanguageImage::file_name(std::uint64_t key) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(key));
  return std::string(kPrefix) + hex + ".img";
}

Result<std::shared_ptr<const LanguageImage>> LanguageImage::open(const std::string& folder,
                                                                 std::uint64_t key) {
  const std::string path = sys::join(folder, file_name(key));
  auto file = sys::MappedFile::open(path);
  if (!file) return fail(file.error().message);
  Header h;
  if (file->size() < sizeof h) return fail("image too short");
  std::memcpy(&h, file->data(), sizeof h);
  // The magic, version, section count and key must all match before sections_fit runs on the
  // header's ranges.
  if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.version != kVersion ||
      h.sections != kSectionCount || h.key != key || !sections_fit(h, file->size())) {
    return fail("not an image of these files");
  }
  // The checksum covers every byte after the header and is computed only when the stamp does not
  // match; once it passes, the stamp is recorded so later opens skip the full read.
  if (!known_checked(stamp_path(folder, key), file->identity())) {
    if (tables::digest64(file->bytes().substr(sizeof h)) != h.checksum)
      return fail("damaged image");
    remember_checked(stamp_path(folder, key), path);
  }
  auto image = std::make_shared<LanguageImage>();
  image->header_ = h;
  for (int s = 0; s < kSectionCount; ++s) image->section_[s] = file->data() + h.section[s].offset;
  // The mapping moves into the image, which owns the bytes that the section pointers point into.
  image->file_ = std::move(file).value();
  return std::shared_ptr<const LanguageImage>(std::move(image));
}

std::shared_ptr<const LanguageImage> LanguageImage::hold(image::Tables tables, std::uint64_t key) {
  auto image = std::make_shared<LanguageImage>();
  // The tables move to the heap first so the pointers taken through the Writer keep pointing at
  // the same storage once image owns them.
  auto held = std::make_unique<const image::Tables>(std::move(tables));
  const Writer w(*held, key);
  image->header_ = w.header();
  for (int s = 0; s < kSectionCount; ++s)
    image->section_[s] = w.section(static_cast<Section>(s)).data();
  image->tables_ = std::move(held);
  // The fingerprint is computed from a view of the held sections; open reads it back from the
  // stored header instead.
  image->header_.fingerprint = vocab_fingerprint(image->view());
  return image;
}

// The image goes into the file's pages directly, with no copy of it in memory of our own.
void LanguageImage::write(const std::string& folder, const LanguageImage& image) {
  // Only images made by hold have tables_; a mapped image is already on disk and is left alone.
  if (!image.tables_) return;
  const std::uint64_t key = image.header_.key;
  Writer w(*image.tables_, key);
  // A fresh Writer builds the header again, so the fingerprint computed in hold is copied in
  // before writing.
  w.header().fingerprint = image.header_.fingerprint;
  (void)sys::make_dirs(folder);
  const std::string path = sys::join(folder, file_name(key));
  // A failed write stops here, before any stamp is recorded or any other image is removed.
  if (!replace_by_filling(path, w.size(), [&w](char* out) { w.write_to(out); })) return;
  remember_checked(stamp_path(folder, key), path);
  remove_other_images(folder, file_name(key));
}

Vocab LanguageImage::thaw(std::shared_ptr<const LanguageImage> image) {
  Vocab vocab = image->view();
  // view leaves the fingerprint out; the Vocab also keeps the shared image so its tables' pointers
  // stay backed.
  vocab.frozen_fingerprint = image->header_.fingerprint;
  vocab.image = std::move(image);
  return vocab;
}

Vocab LanguageImage::view() const {
  const Header& h = header_;
  auto at = [&](Section s) { return section_[s]; };
  auto u32s = [&](Section s) { return reinterpret_cast<const std::uint32_t*>(at(s)); };
  auto u64s = [&](Section s) { return reinterpret_cast<const std::uint64_t*>(at(s)); };
  auto count = [&](Section s, std::size_t size) { return h.section[s].bytes / size; };
  Vocab vocab;
  const std::size_t words = count(kFreqs, 8);
  FrozenTextTable::Parts word_parts{u64s(kWordSlots),   count(kWordSlots, 8),
                                    u32s(kWordOffsets), words,
                                    at(kWordBytes),     h.section[kWordBytes].bytes};
  vocab.words.frozen = FrozenTextTable(word_parts);
  // The word-to-id lookup reads the same frozen table as the word list.
  vocab.word_ids.frozen = vocab.words.frozen;
  vocab.freqs.frozen = u64s(kFreqs);
  vocab.freqs.frozen_size = words;
  vocab.by_len.frozen_offsets = u32s(kLenOffsets);
  // The offsets hold one entry more than there are lists; sections_fit required at least one
  // entry, so this never goes below zero.
  vocab.by_len.frozen_lists = count(kLenOffsets, 4) - 1;
  vocab.by_len.frozen_ids = u32s(kLenIds);
  vocab.by_len.frozen_id_count = count(kLenIds, 4);
  vocab.by_len.frozen_masks = u64s(kLenMasks);
  place_rows(vocab.by_len, u64s(kLenRows), count(kLenRows, 8), u64s(kLenDistinct),
             count(kLenDistinct, 8));
  // As with the length lists, there is one more key offset than there are skeleton groups.
  const std::size_t groups = count(kSkelKeyOffsets, 4) - 1;
  vocab.skeletons.frozen =
      FrozenTextTable({u64s(kSkelSlots), count(kSkelSlots, 8), u32s(kSkelKeyOffsets), groups,
                       at(kSkelKeyBytes), h.section[kSkelKeyBytes].bytes});
  vocab.skeletons.group_offsets = u32s(kSkelGroupOffsets);
  vocab.skeletons.group_ids = u32s(kSkelIds);
  vocab.skeletons.group_id_count = count(kSkelIds, 4);
  // The pair count comes from the header, not from the number of slots.
  vocab.bigrams =
      BigramCounts::frozen(reinterpret_cast<const BigramCounts::Slot*>(at(kBigramSlots)),
                           count(kBigramSlots, sizeof(BigramCounts::Slot)), h.bigram_pairs);
  if (h.has_context != 0) {
    ContextModel model;
    model.counts.added.clear();
    model.counts.frozen = u64s(kCtxCounts);
    model.counts.frozen_size = count(kCtxCounts, 8);
    model.ids.added = TextMap<std::uint32_t>();
    // kCtxValues holds one id per context key, so its length is the key count.
    const std::size_t keys = count(kCtxValues, 4);
    model.ids.frozen = FrozenTextTable({u64s(kCtxSlots), count(kCtxSlots, 8), u32s(kCtxKeyOffsets),
                                        keys, at(kCtxKeyBytes), h.section[kCtxKeyBytes].bytes});
    model.ids.frozen_values = u32s(kCtxValues);
    model.pairs =
        ContextPairs::frozen(reinterpret_cast<const ContextPairs::Slot*>(at(kCtxPairSlots)),
                             count(kCtxPairSlots, sizeof(ContextPairs::Slot)), h.context_pairs);
    model.total = h.context_total;
    vocab.context = std::move(model);
  }
  return vocab;
}

}  // namespace torv::drel::engine
