#include "common/tables/digest.h"

#include <cstring>

namespace torv::tables {

namespace {

constexpr std::uint64_t kP1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kP2 = 0xC2B2AE3D27D4EB4Full;

std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
std::uint64_t round(std::uint64_t acc, std::uint64_t word) { return rotl(acc + word * kP2, 31) * kP1; }

std::uint64_t load(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

}  // namespace

namespace {

// Eight lanes over 64-byte blocks, one multiply per word: the loop runs at the speed of
// reading memory.
constexpr std::size_t kBlock = 64;

struct Lanes {
  std::uint64_t lane[8];
  explicit Lanes(std::uint64_t seed) {
    for (int k = 0; k < 8; ++k) lane[k] = seed + kP1 * static_cast<std::uint64_t>(k + 1);
  }
  void feed(const char* p) {
    for (int k = 0; k < 8; ++k) lane[k] = rotl(lane[k] ^ load(p + 8 * k), 29) * kP1;
  }
  // Folds in the bytes after the last whole block and the length.
  std::uint64_t finish(const char* p, std::size_t n, std::size_t length) const {
    std::uint64_t h = length;
    for (int k = 0; k < 8; ++k) h = round(h, lane[k]);
    for (; n >= 8; p += 8, n -= 8) h = round(h, load(p));
    std::uint64_t tail = 0;
    std::memcpy(&tail, p, n);
    h = round(h ^ length, tail);
    h ^= h >> 33;
    h *= kP2;
    return h ^ (h >> 29);
  }
};

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

}  // namespace

std::uint64_t digest64(std::string_view bytes, std::uint64_t seed) {
  Lanes lanes(seed);
  std::size_t i = 0;
  for (; i + kBlock <= bytes.size(); i += kBlock) lanes.feed(bytes.data() + i);
  return lanes.finish(bytes.data() + i, bytes.size() - i, bytes.size());
}

// Checking rides on the digest's loads: an all-ASCII block is settled by one test, and
// only blocks with other bytes are walked sequence by sequence (a sequence may run on
// into the next block; `checked` marks how far the walk got).
TextScan scan_text(std::string_view bytes, std::size_t (*sequence_length)(std::string_view)) {
  TextScan scan;
  Lanes lanes(0);
  const char* p = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t checked = 0;
  auto walk_to = [&](std::size_t end) {
    while (scan.utf8 && checked < end) {
      if (static_cast<unsigned char>(p[checked]) < 0x80) {
        ++checked;
        continue;
      }
      const std::size_t len = sequence_length(bytes.substr(checked, 4));
      if (len == 0) scan.utf8 = false;
      checked += len;
    }
  };
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    lanes.feed(p + i);
    if (checked >= i + kBlock || !scan.utf8) continue;
    std::uint64_t high = 0;
    for (std::size_t k = 0; k < kBlock; k += 8) high |= load(p + i + k);
    if ((high & kHighBits) == 0 && checked <= i) {
      checked = i + kBlock;
    } else {
      walk_to(i + kBlock);
    }
  }
  walk_to(n);
  scan.digest = lanes.finish(p + i, n - i, n);
  return scan;
}

}  // namespace torv::tables
