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

// Four independent lanes over 32-byte blocks keep the multiplier busy; the tail and the
// length are folded in at the end.
std::uint64_t digest64(std::string_view bytes, std::uint64_t seed) {
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  std::uint64_t a = seed + kP1 + kP2, b = seed + kP2, c = seed, d = seed - kP1;
  for (; n >= 32; p += 32, n -= 32) {
    a = round(a, load(p));
    b = round(b, load(p + 8));
    c = round(c, load(p + 16));
    d = round(d, load(p + 24));
  }
  std::uint64_t h = rotl(a, 1) + rotl(b, 7) + rotl(c, 12) + rotl(d, 18);
  for (; n >= 8; p += 8, n -= 8) h = round(h, load(p));
  std::uint64_t tail = 0;
  std::memcpy(&tail, p, n);
  h = round(h ^ bytes.size(), tail);
  h ^= h >> 33;
  h *= kP2;
  return h ^ (h >> 29);
}

}  // namespace torv::tables
