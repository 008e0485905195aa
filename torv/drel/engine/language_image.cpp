/*
 * Lays a vocabulary's added tables out as one file image and maps such a file back as frozen
 * tables. freeze and write both run lay_out, which hands each table to a Writer as a section
 * placed on an 8-byte boundary. write_to then copies the sections, zeroes the gaps and stores a
 * header holding the digest of every byte after it. open checks the header and the sections'
 * bounds and lengths, and also the digest unless this file identity is already recorded as
 * checked. thaw then points each frozen table of a fresh Vocab into the mapping.
 */
#include "drel/engine/language_image.h"

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "common/sys/fs.h"
#include "common/tables/digest.h"
#include "drel/engine/cache_files.h"
#include "drel/engine/index_step.h"

namespace torv::drel::engine {

namespace {

constexpr char kMagic[8] = {'D', 'R', 'E', 'L', 'I', 'M', 'G', '\n'};
// The version is checked by open and also mixed into key_of. A changed layout therefore gives new
// file names and rejects files of the old one.
constexpr std::uint32_t kVersion = 4;
constexpr std::string_view kPrefix = "drel-langdata-";

// Each enumerator indexes Header::section, and kSectionCount sizes that array. The bytes lie in
// the order lay_out adds them, not in this order.
enum Section : int {
  kWordOffsets,
  kWordBytes,
  kWordSlots,
  kFreqs,
  kLenOffsets,
  kLenIds,
  kSkelSlots,
  kSkelKeyOffsets,
  kSkelKeyBytes,
  kSkelGroupOffsets,
  kSkelIds,
  kBigramSlots,
  kCtxCounts,
  kCtxSlots,
  kCtxKeyOffsets,
  kCtxKeyBytes,
  kCtxValues,
  kCtxPairSlots,
  kLenMasks,
  kLenRows,
  kLenDistinct,
  kSectionCount
};

struct SectionRange {
  std::uint64_t offset;
  std::uint64_t bytes;
};

// The file starts with this header, in the host's layout (the image is a cache of this
// machine's files, never shipped).
struct Header {
  char magic[8];
  std::uint32_t version;
  std::uint32_t sections;
  std::uint64_t key;
  std::uint64_t checksum;  // digest of everything after the header
  std::uint64_t has_context;
  double context_total;
  std::uint64_t fingerprint;  // the index fingerprint's fold over the image's words
  // The number of stored pairs, kept apart from the slot count that the section's length gives;
  // thaw passes it on to BigramCounts::frozen.
  std::uint64_t bigram_pairs;
  std::uint64_t context_pairs;
  SectionRange section[kSectionCount];
};

// Lays the sections out in the order they are added, each at a multiple of 8 bytes. A
// section's bytes are either borrowed (they must outlive the writer) or handed over.
class Writer {
 public:
  // Adds borrowed bytes.
  void borrow(Section s, const void* data, std::size_t bytes) {
    // Rounds up to a multiple of 8, so a size of 21 becomes 24. This keeps 64-bit arrays aligned
    // inside a mapping that starts on a page boundary.
    size_ = (size_ + 7) & ~std::size_t{7};
    header_.section[s] = {size_, bytes};
    // Only the pointer is kept. The bytes are read when write_to runs, so borrowed data must still
    // be alive and unchanged then.
    pieces_.push_back({s, data});
    size_ += bytes;
  }
  template <class T>
  void borrow(Section s, const std::vector<T>& values) {
    borrow(s, values.data(), values.size() * sizeof(T));
  }
  // Adds bytes that the writer keeps.
  template <class T>
  void add(Section s, std::vector<T>&& values) {
    // Moving the vector into shared storage keeps its data pointer valid however large pieces_ and
    // held_ grow.
    auto held = std::make_shared<std::vector<T>>(std::move(values));
    borrow(s, *held);
    held_.push_back(std::move(held));
  }
  void add(Section s, std::string&& bytes) {
    auto held = std::make_shared<std::string>(std::move(bytes));
    borrow(s, held->data(), held->size());
    held_.push_back(std::move(held));
  }
  Header& header() { return header_; }
  // Returns the image's size in bytes.
  std::size_t size() const { return size_; }
  // Writes the image to `out` (size() bytes).
  void write_to(char* out) {
    // Sections start after the header. The header's bytes are copied in last, once the checksum is
    // known.
    std::size_t at = sizeof(Header);
    for (const Piece& piece : pieces_) {
      const SectionRange& range = header_.section[piece.section];
      // Zeroes the alignment gap before each section, so the image's bytes, and with them its
      // checksum, do not depend on what the output buffer held.
      std::memset(out + at, 0, range.offset - at);
      if (range.bytes != 0) std::memcpy(out + range.offset, piece.data, range.bytes);
      at = range.offset + range.bytes;
    }
    std::memcpy(header_.magic, kMagic, sizeof kMagic);
    header_.version = kVersion;
    header_.sections = kSectionCount;
    // The checksum covers every byte after the header, gaps included. The header lies outside it
    // because it must hold the checksum.
    header_.checksum = tables::digest64(std::string_view(out, size_).substr(sizeof(Header)));
    std::memcpy(out, &header_, sizeof header_);
  }

 private:
  struct Piece {
    Section section;
    const void* data;
  };
  std::vector<Piece> pieces_;
  std::vector<std::shared_ptr<const void>> held_;
  std::size_t size_ = sizeof(Header);
  Header header_{};
};

// Appends keys as offsets (one more than keys) and bytes.
template <class KeyOf>
void add_keys(Writer& w, Section offsets, Section bytes, std::size_t n, KeyOf key_of) {
  // Offsets start at 0 and grow by each key's length. For example, keys "ab" and "c" give offsets
  // 0, 2, 3 and bytes "abc".
  std::vector<std::uint32_t> starts{0};
  std::string all;
  for (std::size_t i = 0; i < n; ++i) {
    all += key_of(i);
    starts.push_back(static_cast<std::uint32_t>(all.size()));
  }
  w.add(offsets, std::move(starts));
  w.add(bytes, std::move(all));
}

template <class ListOf>
void add_lists(Writer& w, Section offsets, Section ids, std::size_t n, ListOf list_of) {
  // For example, lists [4,7], [] and [9] give offsets 0, 2, 2, 3 and ids 4, 7, 9. An empty list
  // repeats the previous offset.
  std::vector<std::uint32_t> starts{0}, all;
  for (std::size_t i = 0; i < n; ++i) {
    const std::vector<std::uint32_t>& list = list_of(i);
    all.insert(all.end(), list.begin(), list.end());
    starts.push_back(static_cast<std::uint32_t>(all.size()));
  }
  w.add(offsets, std::move(starts));
  w.add(ids, std::move(all));
}

// Writes only the added parts of the model's counts and ids, and the pair table as its raw slot
// bytes. has_context tells sections_fit and thaw that these sections exist.
void add_context(Writer& w, const ContextModel& model) {
  const TextMap<std::uint32_t>& ids = model.ids.added;
  w.header().has_context = 1;
  w.header().context_total = model.total;
  w.header().context_pairs = model.pairs.size();
  w.borrow(kCtxCounts, model.counts.added);
  // The slot table, the key arrays and kCtxValues are all built over the same positions i. A key's
  // position in the frozen table therefore indexes its context id in kCtxValues.
  w.add(kCtxSlots, FrozenTextTable::make_slots(ids.size(), [&](std::uint32_t i) {
          return std::string_view(ids.at(i).first);
        }));
  add_keys(w, kCtxKeyOffsets, kCtxKeyBytes, ids.size(),
           [&](std::size_t i) { return ids.at(i).first; });
  std::vector<std::uint32_t> values;
  for (std::size_t i = 0; i < ids.size(); ++i) values.push_back(ids.at(i).second);
  w.add(kCtxValues, std::move(values));
  std::string_view pairs = model.pairs.slot_bytes();
  w.borrow(kCtxPairSlots, pairs.data(), pairs.size());
}

// Rounds up to whole 64-word blocks: 0 words give 0 blocks, and 65 words give 2.
std::size_t blocks_of(std::size_t words) { return (words + 63) / 64; }

// Lays out the letter rows of every length list: 64 rows per list, one bit per word.
std::vector<std::uint64_t> letter_rows(const LengthLists& lists) {
  // Rows are built from added_masks in list order, the same order lay_out uses for kLenIds and
  // kLenMasks.
  std::vector<std::uint64_t> rows;
  for (const std::vector<std::uint64_t>& masks : lists.added_masks) {
    const std::size_t blocks = blocks_of(masks.size()), start = rows.size();
    rows.resize(start + 64 * blocks, 0);
    for (std::size_t k = 0; k < masks.size(); ++k) {
      for (unsigned bit = 0; bit < 64; ++bit) {
        // Row `bit` of a list holds word k's bit in block k / 64, at position k % 64. For example,
        // word 70 with mask bit 3 set sets bit 6 of rows[start + 3 * blocks + 1].
        if ((masks[k] >> bit) & 1)
          rows[start + bit * blocks + k / 64] |= std::uint64_t{1} << (k % 64);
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
      // Counts the set bits by clearing the lowest one each time; the word "aba" has a count of 2.
      // A count is at most 64, which fits in 7 bits, so 8 rows holding it in binary cover every
      // mask.
      for (std::uint64_t m = masks[k]; m != 0; m &= m - 1) ++count;
      for (unsigned bit = 0; bit < 8; ++bit) {
        if ((count >> bit) & 1) rows[start + bit * blocks + k / 64] |= std::uint64_t{1} << (k % 64);
      }
    }
  }
  return rows;
}

// Finds where each frozen list's rows start; none when the lists and rows disagree.
void place_rows(LengthLists& lists, const std::uint64_t* rows, std::size_t row_words,
                const std::uint64_t* distinct, std::size_t distinct_words) {
  // Recomputes each frozen list's row span from its offsets, with the same 64 * blocks step
  // letter_rows used, so starts[n] is where list n's rows begin.
  std::vector<std::size_t> starts{0};
  for (std::size_t n = 0; n < lists.frozen_lists; ++n) {
    const std::uint32_t begin = lists.frozen_offsets[n], end = lists.frozen_offsets[n + 1];
    // Returning here leaves frozen_rows null, so rows() answers nullptr for every list.
    if (begin > end || end > lists.frozen_id_count) return;
    starts.push_back(starts.back() + 64 * blocks_of(end - begin));
  }
  // Distinct rows are 8 per list against 64 letter rows, so their section must be exactly one
  // eighth the size.
  if (starts.back() != row_words || starts.back() / 8 != distinct_words) return;
  lists.frozen_rows = rows;
  lists.frozen_distinct = distinct;
  lists.frozen_row_starts = std::move(starts);
}

// Checks that every section lies inside the file and that the arrays agree in length.
bool sections_fit(const Header& h, std::size_t size) {
  for (const SectionRange& s : h.section) {
    if (s.bytes == 0) continue;  // an empty section is never read
    // Each non-empty section must start 8-aligned, after the header, and end inside the file. The
    // test bytes > size - offset cannot overflow, because offset <= size was checked first.
    if (s.offset % 8 != 0 || s.offset < sizeof(Header) || s.offset > size ||
        s.bytes > size - s.offset) {
      return false;
    }
  }
  auto bytes = [&](Section s) { return h.section[s].bytes; };
  // The word count comes from the frequencies, at 8 bytes each. Each offsets array holds one
  // 4-byte entry more than its keys, so 10 words need 44 offset bytes.
  const std::uint64_t words = bytes(kFreqs) / 8;
  // Masks take 8 bytes per 4-byte id, hence twice the size of kLenIds. Skeleton group offsets pair
  // one for one with skeleton key offsets. The minimum of 4 offset bytes keeps thaw's "entries -
  // 1" from wrapping.
  bool ok = bytes(kFreqs) % 8 == 0 && bytes(kWordOffsets) == (words + 1) * 4 &&
            bytes(kWordSlots) % 8 == 0 && bytes(kLenOffsets) >= 4 && bytes(kLenOffsets) % 4 == 0 &&
            bytes(kLenIds) % 4 == 0 && bytes(kLenMasks) == bytes(kLenIds) * 2 &&
            bytes(kLenRows) % 8 == 0 && bytes(kLenDistinct) % 8 == 0 &&
            bytes(kSkelSlots) % 8 == 0 && bytes(kSkelKeyOffsets) >= 4 &&
            bytes(kSkelKeyOffsets) % 4 == 0 && bytes(kSkelGroupOffsets) == bytes(kSkelKeyOffsets) &&
            bytes(kSkelIds) % 4 == 0 && bytes(kBigramSlots) % sizeof(BigramCounts::Slot) == 0;
  // kCtxValues holds one 4-byte id per key, so it is exactly 4 bytes shorter than the key offsets.
  if (h.has_context != 0) {
    ok = ok && bytes(kCtxCounts) % 8 == 0 && bytes(kCtxSlots) % 8 == 0 &&
         bytes(kCtxKeyOffsets) >= 4 && bytes(kCtxKeyOffsets) % 4 == 0 &&
         bytes(kCtxValues) + 4 == bytes(kCtxKeyOffsets) &&
         bytes(kCtxPairSlots) % sizeof(ContextPairs::Slot) == 0;
  }
  return ok;
}

// Names the marker file beside an image, matching the image's name but ending in .ok.
// known_checked and remember_checked read and write it.
std::string stamp_path(const std::string& folder, std::uint64_t key) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(key));
  return sys::join(folder, std::string(kPrefix) + hex + ".ok");
}

// Among files with the image prefix, removes every image and marker except `keep` and its marker.
// Temporary files are removed only when is_stale says so. Only regular files are removed, and
// removal failures are ignored.
void remove_other_images(const std::string& folder, const std::string& keep) {
  auto names = sys::list_dir(folder);
  if (!names) return;
  // Swaps the four-byte .img ending of `keep` for .ok, giving the marker name to keep.
  const std::string keep_stamp = keep.substr(0, keep.size() - 4) + ".ok";
  for (const std::string& name : *names) {
    if (name.compare(0, kPrefix.size(), kPrefix) != 0) continue;
    const std::string path = sys::join(folder, name);
    const bool ends_img = name.size() > 4 && name.compare(name.size() - 4, 4, ".img") == 0;
    const bool ends_ok = name.size() > 3 && name.compare(name.size() - 3, 3, ".ok") == 0;
    const bool remove = is_temp_name(name)
                            ? is_stale(path)
                            : (ends_img && name != keep) || (ends_ok && name != keep_stamp);
    if (remove && sys::is_regular_file_nofollow(path)) (void)sys::remove_file(path);
  }
}

}  // namespace

// Folds the layout version and the four source digests into one digest. Changing any file, adding
// or dropping an optional one, or changing kVersion therefore gives another key.
std::uint64_t LanguageImage::key_of(const LanguageSources& sources) {
  std::uint64_t parts[5] = {kVersion, sources.vocab.digest, 0, 0, 0};
  int k = 2;
  for (const auto& file : {sources.bigrams, sources.context_unigrams, sources.context_bigrams}) {
    // An absent file and an empty one must differ: the marker is no digest of bytes.
    parts[k++] = file ? file->digest : 0x616273656e74ull;
  }
  // Digests the raw bytes of the five 64-bit values, in host byte order.
  return tables::digest64(std::string_view(reinterpret_cast<const char*>(parts), sizeof parts));
}

// The key is written as 16 zero-padded hex digits, so key 255 gives
// drel-langdata-00000000000000ff.img.
std::string LanguageImage::file_name(std::uint64_t key) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(key));
  return std::string(kPrefix) + hex + ".img";
}

namespace {

// Lays out the image of `vocab` in `w`; the vocabulary must outlive the writer.
void lay_out(Writer& w, const Vocab& vocab, std::uint64_t key) {
  // Reads only the added part of each table, so frozen words of `vocab` do not enter the image. A
  // word's id is its position in words.added.
  const std::vector<std::string>& words = vocab.words.added;
  auto word = [&](std::uint32_t i) { return std::string_view(words[i]); };
  // Word keys and slots are built over the same positions, so the frozen table's position of a
  // word is its id.
  add_keys(w, kWordOffsets, kWordBytes, words.size(), [&](std::size_t i) { return words[i]; });
  w.add(kWordSlots, FrozenTextTable::make_slots(words.size(), word));
  w.borrow(kFreqs, vocab.freqs.added);
  const auto& lens = vocab.by_len.added;
  // Writes one list per byte length, empty lengths included, so kLenOffsets holds one entry per
  // length plus one.
  add_lists(
      w, kLenOffsets, kLenIds, lens.size(), [&](std::size_t n) -> const auto& { return lens[n]; });
  // Masks are joined in list order, so entry frozen_offsets[n] + k is the mask of entry k of list
  // n, as LengthLists::mask reads it.
  std::vector<std::uint64_t> masks;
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
  // The pair tables go in as their slot bytes, which thaw reads back through BigramCounts::frozen
  // without rebuilding them.
  std::string_view bigrams = vocab.bigrams.slot_bytes();
  w.borrow(kBigramSlots, bigrams.data(), bigrams.size());
  w.header().bigram_pairs = vocab.bigrams.size();
  if (vocab.context) add_context(w, *vocab.context);
  w.header().key = key;
  // Stored so that thaw can set frozen_fingerprint, letting vocab_fingerprint fold only the words
  // added later.
  w.header().fingerprint = vocab_fingerprint(vocab);
}

}  // namespace

std::string LanguageImage::freeze(const Vocab& vocab, std::uint64_t key) {
  Writer w;
  lay_out(w, vocab, key);
  // freeze builds the image in a string of the exact size, whereas write fills the file's pages
  // directly.
  std::string bytes(w.size(), '\0');
  w.write_to(bytes.data());
  return bytes;
}

Result<std::shared_ptr<const LanguageImage>> LanguageImage::open(const std::string& folder,
                                                                 std::uint64_t key) {
  const std::string path = sys::join(folder, file_name(key));
  auto file = sys::MappedFile::open(path);
  if (!file) return fail(file.error().message);
  Header h;
  // A short file is rejected before the header copy could read past its end.
  if (file->size() < sizeof h) return fail("image too short");
  std::memcpy(&h, file->data(), sizeof h);
  // The cheap checks come first. Magic, version, section count, key and layout are settled from
  // the header alone, before any digest of the whole file.
  if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.version != kVersion ||
      h.sections != kSectionCount || h.key != key || !sections_fit(h, file->size())) {
    return fail("not an image of these files");
  }
  // The full digest is skipped when the marker already records this file identity as checked. A
  // passing digest is recorded, so later opens skip it.
  if (!known_checked(stamp_path(folder, key), file->identity())) {
    if (tables::digest64(file->bytes().substr(sizeof h)) != h.checksum)
      return fail("damaged image");
    remember_checked(stamp_path(folder, key), path);
  }
  auto image = std::make_shared<LanguageImage>();
  // The image owns the mapping, so the Vocab's pointers into it stay valid as long as Vocab::image
  // holds it.
  image->file_ = std::move(file).value();
  return std::shared_ptr<const LanguageImage>(std::move(image));
}

// The image goes into the file's pages directly, with no copy of it in memory of our own.
void LanguageImage::write(const std::string& folder, std::uint64_t key, const Vocab& vocab) {
  Writer w;
  lay_out(w, vocab, key);
  (void)sys::make_dirs(folder);
  const std::string path = sys::join(folder, file_name(key));
  // On failure nothing is recorded and no other image is removed.
  if (!replace_by_filling(path, w.size(), [&w](char* out) { w.write_to(out); })) return;
  // The file is recorded as checked because its bytes and digest were just written, so the next
  // open skips the digest.
  remember_checked(stamp_path(folder, key), path);
  // Older images and markers are removed only after this image is in place.
  remove_other_images(folder, file_name(key));
}

Vocab LanguageImage::thaw(std::shared_ptr<const LanguageImage> image) {
  Header h;
  // thaw trusts the header, so the image must have passed open's checks or have been laid out by
  // this file's Writer.
  std::memcpy(&h, image->bytes().data(), sizeof h);
  const char* base = image->bytes().data();
  auto at = [&](Section s) { return base + h.section[s].offset; };
  auto u32s = [&](Section s) { return reinterpret_cast<const std::uint32_t*>(at(s)); };
  auto u64s = [&](Section s) { return reinterpret_cast<const std::uint64_t*>(at(s)); };
  // Gives a section's element count; for example, 800 frequency bytes give 100 words.
  auto count = [&](Section s, std::size_t size) { return h.section[s].bytes / size; };
  Vocab vocab;
  const std::size_t words = count(kFreqs, 8);
  FrozenTextTable::Parts word_parts{u64s(kWordSlots),   count(kWordSlots, 8),
                                    u32s(kWordOffsets), words,
                                    at(kWordBytes),     h.section[kWordBytes].bytes};
  vocab.words.frozen = FrozenTextTable(word_parts);
  // The id map shares the word list's table, since a word's position is its id.
  vocab.word_ids.frozen = vocab.words.frozen;
  vocab.freqs.frozen = u64s(kFreqs);
  vocab.freqs.frozen_size = words;
  vocab.by_len.frozen_offsets = u32s(kLenOffsets);
  // The offsets hold one entry more than there are lists. sections_fit requires at least one
  // entry, so this subtraction does not wrap.
  vocab.by_len.frozen_lists = count(kLenOffsets, 4) - 1;
  vocab.by_len.frozen_ids = u32s(kLenIds);
  vocab.by_len.frozen_id_count = count(kLenIds, 4);
  vocab.by_len.frozen_masks = u64s(kLenMasks);
  // The bit rows are attached only when their sizes match these offsets.
  place_rows(vocab.by_len, u64s(kLenRows), count(kLenRows, 8), u64s(kLenDistinct),
             count(kLenDistinct, 8));
  // There is one group per skeleton key offset, less one, matching the group offsets entry for
  // entry.
  const std::size_t groups = count(kSkelKeyOffsets, 4) - 1;
  vocab.skeletons.frozen =
      FrozenTextTable({u64s(kSkelSlots), count(kSkelSlots, 8), u32s(kSkelKeyOffsets), groups,
                       at(kSkelKeyBytes), h.section[kSkelKeyBytes].bytes});
  vocab.skeletons.group_offsets = u32s(kSkelGroupOffsets);
  vocab.skeletons.group_ids = u32s(kSkelIds);
  vocab.skeletons.group_id_count = count(kSkelIds, 4);
  vocab.bigrams =
      BigramCounts::frozen(reinterpret_cast<const BigramCounts::Slot*>(at(kBigramSlots)),
                           count(kBigramSlots, sizeof(BigramCounts::Slot)), h.bigram_pairs);
  if (h.has_context != 0) {
    ContextModel model;
    // A default ContextModel holds the two sentence-boundary words and their counts in its added
    // parts. Clearing them leaves the image's tables as the only entries.
    model.counts.added.clear();
    model.counts.frozen = u64s(kCtxCounts);
    model.counts.frozen_size = count(kCtxCounts, 8);
    model.ids.added = TextMap<std::uint32_t>();
    // Keys are counted from kCtxValues at one id per key; sections_fit checked this against the
    // key offsets.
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
  // raise_freq resets this when a frozen word of frequency 0 gains a count.
  vocab.frozen_fingerprint = h.fingerprint;
  vocab.image = std::move(image);
  return vocab;
}

}  // namespace torv::drel::engine
