#include "common/tables/digest.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "common/builtins.h"

namespace torv::tables {

namespace {

constexpr std::uint64_t kP1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kP2 = 0xC2B2AE3D27D4EB4Full;

std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
std::uint64_t round(std::uint64_t acc, std::uint64_t word) {
  return rotl(acc + word * kP2, 31) * kP1;
}

std::uint64_t load(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

}  // namespace

namespace {

// Eight 64-bit lanes over 64-byte blocks, mixed as XXH3 does with a 32 x 32 -> 64-bit
// multiply (SSE2, which every x86-64 has): the loop runs at the speed of reading memory.
constexpr std::size_t kBlock = 64;

struct Lanes {
  __m128i acc[4];
  __m128i key[4];
  explicit Lanes(std::uint64_t seed) {
    for (int k = 0; k < 4; ++k) {
      const std::uint64_t a = seed + kP1 * static_cast<std::uint64_t>(2 * k + 1);
      const std::uint64_t b = seed + kP2 * static_cast<std::uint64_t>(2 * k + 2);
      acc[k] =
          _mm_set_epi64x(static_cast<long long>(rotl(a, 17)), static_cast<long long>(rotl(b, 41)));
      key[k] = _mm_set_epi64x(static_cast<long long>(a * kP2), static_cast<long long>(b * kP1));
    }
  }
  // Feeds one block; returns the OR of its bytes' high bits test input.
  __m128i feed(const char* p) {
    __m128i any = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) {
      const __m128i data = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      any = _mm_or_si128(any, data);
      const __m128i keyed = _mm_xor_si128(data, key[k]);
      const __m128i product = _mm_mul_epu32(keyed, _mm_shuffle_epi32(keyed, 0x31));
      acc[k] = _mm_add_epi64(_mm_add_epi64(acc[k], product), _mm_shuffle_epi32(data, 0x4E));
    }
    return any;
  }
  // Folds in the bytes after the last whole block and the length.
  std::uint64_t finish(const char* p, std::size_t n, std::size_t length) const {
    std::uint64_t h = length;
    for (int k = 0; k < 4; ++k) {
      alignas(16) std::uint64_t words[2];
      _mm_store_si128(reinterpret_cast<__m128i*>(words), acc[k]);
      h = round(round(h, words[0]), words[1]);
    }
    for (; n >= 8; p += 8, n -= 8) h = round(h, load(p));
    std::uint64_t tail = 0;
    std::memcpy(&tail, p, n);
    h = round(h ^ length, tail);
    h ^= h >> 33;
    h *= kP2;
    return h ^ (h >> 29);
  }
};

}  // namespace

// Feeds the blocks from `i` on while they hold only ASCII bytes, 32 bytes per step with
// AVX2 (the same lanes as feed(), two at a time); returns where it stopped.
TORV_TARGET_AVX2 std::size_t feed_ascii_avx2(Lanes& lanes, const char* p, std::size_t i,
                                             std::size_t n) {
  __m256i acc[2], key[2];
  for (int k = 0; k < 2; ++k) {
    acc[k] = _mm256_set_m128i(lanes.acc[2 * k + 1], lanes.acc[2 * k]);
    key[k] = _mm256_set_m128i(lanes.key[2 * k + 1], lanes.key[2 * k]);
  }
  for (; i + kBlock <= n; i += kBlock) {
    const __m256i d0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i d1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
    if (_mm256_movemask_epi8(_mm256_or_si256(d0, d1)) != 0) break;
    const __m256i data[2] = {d0, d1};
    for (int k = 0; k < 2; ++k) {
      const __m256i keyed = _mm256_xor_si256(data[k], key[k]);
      const __m256i product = _mm256_mul_epu32(keyed, _mm256_shuffle_epi32(keyed, 0x31));
      acc[k] =
          _mm256_add_epi64(_mm256_add_epi64(acc[k], product), _mm256_shuffle_epi32(data[k], 0x4E));
    }
  }
  for (int k = 0; k < 2; ++k) {
    lanes.acc[2 * k] = _mm256_castsi256_si128(acc[k]);
    lanes.acc[2 * k + 1] = _mm256_extracti128_si256(acc[k], 1);
  }
  return i;
}

std::uint64_t digest64(std::string_view bytes, std::uint64_t seed) {
  Lanes lanes(seed);
  std::size_t i = 0;
  for (; i + kBlock <= bytes.size(); i += kBlock) lanes.feed(bytes.data() + i);
  return lanes.finish(bytes.data() + i, bytes.size() - i, bytes.size());
}

struct DigestStream::State {
  explicit State(std::uint64_t seed) : lanes(seed) {}
  Lanes lanes;
  char pending[kBlock];
  std::size_t held = 0;  // bytes in pending
  std::size_t length = 0;
};

DigestStream::DigestStream(std::uint64_t seed) : state_(std::make_unique<State>(seed)) {}
DigestStream::~DigestStream() = default;

void DigestStream::feed(std::string_view bytes) {
  State& s = *state_;
  s.length += bytes.size();
  if (s.held != 0) {
    const std::size_t take = std::min(kBlock - s.held, bytes.size());
    std::memcpy(s.pending + s.held, bytes.data(), take);
    s.held += take;
    bytes.remove_prefix(take);
    if (s.held < kBlock) return;
    s.lanes.feed(s.pending);
    s.held = 0;
  }
  std::size_t i = 0;
  for (; i + kBlock <= bytes.size(); i += kBlock) s.lanes.feed(bytes.data() + i);
  s.held = bytes.size() - i;
  std::memcpy(s.pending, bytes.data() + i, s.held);
}

std::uint64_t DigestStream::finish() const {
  return state_->lanes.finish(state_->pending, state_->held, state_->length);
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
  const bool wide = cpu_has_avx2();
  for (; i + kBlock <= n; i += kBlock) {
    if (wide && scan.utf8 && checked <= i) {
      i = checked = feed_ascii_avx2(lanes, p, i, n);
      if (i + kBlock > n) break;
    }
    const __m128i any = lanes.feed(p + i);
    if (checked >= i + kBlock || !scan.utf8) continue;
    if (_mm_movemask_epi8(any) == 0 && checked <= i) {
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
