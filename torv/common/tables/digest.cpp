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

struct Lanes {
  std::uint64_t a, b, c, d;
  explicit Lanes(std::uint64_t seed) : a(seed + kP1 + kP2), b(seed + kP2), c(seed), d(seed - kP1) {}
  void feed(const char* p) {
    a = round(a, load(p));
    b = round(b, load(p + 8));
    c = round(c, load(p + 16));
    d = round(d, load(p + 24));
  }
  // Folds in the bytes after the last whole block and the length.
  std::uint64_t finish(const char* p, std::size_t n, std::size_t length) const {
    std::uint64_t h = rotl(a, 1) + rotl(b, 7) + rotl(c, 12) + rotl(d, 18);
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

// Four independent lanes over 32-byte blocks keep the multiplier busy; the tail and the
// length are folded in at the end.
std::uint64_t digest64(std::string_view bytes, std::uint64_t seed) {
  Lanes lanes(seed);
  std::size_t i = 0;
  for (; i + 32 <= bytes.size(); i += 32) lanes.feed(bytes.data() + i);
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
  for (; i + 32 <= n; i += 32) {
    lanes.feed(p + i);
    if (checked >= i + 32 || !scan.utf8) continue;
    const std::uint64_t high =
        (load(p + i) | load(p + i + 8) | load(p + i + 16) | load(p + i + 24)) & kHighBits;
    if (high == 0 && checked <= i) {
      checked = i + 32;
    } else {
      walk_to(i + 32);
    }
  }
  walk_to(n);
  scan.digest = lanes.finish(p + i, n - i, n);
  return scan;
}

}  // namespace torv::tables
