#pragma once
// The layout of a language image file: a header that places each section, then the
// sections, each at a multiple of 8 bytes. Read and written only by this engine.

#include <cstddef>
#include <cstdint>

namespace torv::drel::engine::image {

inline constexpr char kMagic[8] = {'D', 'R', 'E', 'L', 'I', 'M', 'G', '\n'};
inline constexpr std::uint32_t kVersion = 4;

// Names the sections of an image.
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

// Places one section in the file.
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
  std::uint64_t bigram_pairs;
  std::uint64_t context_pairs;
  SectionRange section[kSectionCount];
};

// Returns the number of 64-bit words of a bit row over `words` words.
inline std::size_t blocks_of(std::size_t words) { return (words + 63) / 64; }

}  // namespace torv::drel::engine::image
