#pragma once
// The few compiler builtins the code uses, behind plain functions.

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

// Returns true when the processor runs AVX2 instructions.
inline bool cpu_has_avx2() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}

// Vector helpers of the candidate screen and the distance lanes.

// Marks a function whose body may use AVX-512F; call it only where cpu_has_avx512() holds.
#define TORV_TARGET_AVX512 __attribute__((target("avx512f")))

// Returns true when the processor runs AVX-512F instructions.
inline bool cpu_has_avx512() {
  static const bool supported = __builtin_cpu_supports("avx512f");
  return supported;
}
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
