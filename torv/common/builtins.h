#pragma once
// The few compiler builtins the code uses, behind plain functions.

#include <cpuid.h>

#include <cstdint>

namespace torv {

// Tells whether the host stores integers little-endian, as the engine's file formats do.
inline constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Starts fetching the cache line at `p` ahead of a read.
inline void prefetch(const void* p) { __builtin_prefetch(p); }

// Returns the high 64 bits of the 128-bit product of `a` and `b`.
inline std::uint64_t mul_high(std::uint64_t a, std::uint64_t b) {
  __extension__ typedef unsigned __int128 Wide;
  return static_cast<std::uint64_t>((static_cast<Wide>(a) * b) >> 64);
}

// Returns the position of the lowest set bit of `x`, which must not be 0.
inline unsigned lowest_bit(std::uint64_t x) { return static_cast<unsigned>(__builtin_ctzll(x)); }

// Stores `a` + `b` in `sum`; returns true when the exact result does not fit.
inline bool add_overflows(std::int64_t a, std::int64_t b, std::int64_t& sum) {
  return __builtin_add_overflow(a, b, &sum);
}

// Stores `a` - `b` in `difference`; returns true when the exact result does not fit.
inline bool sub_overflows(std::int64_t a, std::int64_t b, std::int64_t& difference) {
  return __builtin_sub_overflow(a, b, &difference);
}

// Marks a function compiled for AVX2; call it only where cpu_has_avx2() holds.
#define TORV_TARGET_AVX2 __attribute__((target("avx2")))

namespace detail {
// What the processor and the operating system both support. Asked of the processor
// directly: the compiler's own feature probe runs at every start and queries a dozen
// leaves, each a costly exit to the hypervisor on a virtual machine.
struct CpuVectors {
  bool avx2 = false;
  bool avx512f = false;
};
inline CpuVectors probe_cpu_vectors() {
  CpuVectors v;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(0, &a, &b, &c, &d) || a < 7) return v;
  __get_cpuid(1, &a, &b, &c, &d);
  const bool osxsave = (c >> 27) & 1, avx = (c >> 28) & 1;
  if (!osxsave || !avx) return v;
  unsigned lo = 0, hi = 0;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  const bool ymm_saved = (lo & 0x6u) == 0x6u, zmm_saved = (lo & 0xE6u) == 0xE6u;
  __cpuid_count(7, 0, a, b, c, d);
  v.avx2 = ymm_saved && ((b >> 5) & 1);
  v.avx512f = zmm_saved && ((b >> 16) & 1);
  return v;
}
inline const CpuVectors& cpu_vectors() {
  static const CpuVectors vectors = probe_cpu_vectors();
  return vectors;
}
}  // namespace detail

// Returns true when the processor runs AVX2 instructions.
inline bool cpu_has_avx2() { return detail::cpu_vectors().avx2; }

// Vector helpers of the candidate screen and the distance lanes.

// Marks a function whose body may use AVX-512F; call it only where cpu_has_avx512() holds.
#define TORV_TARGET_AVX512 __attribute__((target("avx512f")))

// Returns true when the processor runs AVX-512F instructions.
inline bool cpu_has_avx512() { return detail::cpu_vectors().avx512f; }
// Marks a function into which every call it makes is inlined, so they share its target.
#define TORV_FLATTEN __attribute__((flatten))

// Names a vector of `Lanes` 64-bit integers on which operators act lane by lane.
template <int Lanes>
struct U64LanesOf {
  typedef std::uint64_t type __attribute__((vector_size(8 * Lanes)));
};
template <int Lanes>
using U64Lanes = typename U64LanesOf<Lanes>::type;

}  // namespace torv
