// The distance lanes of ObservedWord on AVX-512: eight lanes to a vector, and a lane's
// substitution costs picked from a column of the observed byte by the lane's letter.

#include "drel/engine/distance/observed_word.h"

#include <immintrin.h>

#include <cstdint>
#include <vector>

#include "common/builtins.h"

namespace torv::drel::engine {

namespace {

// One row of groups of eight lanes on AVX-512: per lane its candidate's letter (0 for a)
// and deletion cost, and the transposition positions.
template <int Groups>
struct LaneRow512 {
  __m512i letters[Groups];
  __mmask8 high[Groups];  // lanes whose letter lies past the first sixteen
  __m512d dels[Groups];
  __m512i swap_bits[Groups];
  bool any_swap = false;
};

// Returns min(a, b) lane by lane as _mm512_min_pd does; the masked form sidesteps a
// false warning of GCC 12 on the plain one.
TORV_TARGET_AVX512 inline __m512d min8(const __m512d& a, const __m512d& b) {
  return _mm512_maskz_min_pd(0xFF, a, b);
}

// Widens the low eight bytes of `bytes` to eight 64-bit lanes (masked, for the reason of
// min8).
TORV_TARGET_AVX512 inline __m512i widen8(const __m128i& bytes) {
  return _mm512_maskz_cvtepu8_epi64(0xFF, bytes);
}

// Returns table[index] for each lane.
TORV_TARGET_AVX512 inline __m512i gather8(const __m512i& index, const long long* table) {
  return _mm512_mask_i64gather_epi64(_mm512_setzero_si512(), 0xFF, index, table, 8);
}

// Returns the bytes of `count` (up to 16) candidates of `n` bytes column by column: row
// k + 1 holds byte k of each candidate, rows 0 and n + 1 zero, a byte no letter equals,
// so that the bytes before and after a word's ends count as different from its own.
const unsigned char* column_bytes(const std::string_view* cands, int count, std::size_t n) {
  thread_local std::vector<unsigned char> bytes;
  bytes.assign(16 * (n + 2), 0);
  for (int l = 0; l < count; ++l) {
    for (std::size_t k = 0; k < n; ++k) {
      bytes[16 * (k + 1) + static_cast<std::size_t>(l)] = static_cast<unsigned char>(cands[l][k]);
    }
  }
  return bytes.data();
}

// The costs a row's setup reads: the three kinds of deletion, and the observed word's
// byte positions (bit j: observed byte j is b).
struct RowCosts {
  __m512d deletion, vowel_deletion, double_reduction;
  const long long* positions;
};

// Sets up `row` from the column of the bytes it deletes (`at`, 16 bytes with the columns
// before and after it around): each lane's letter and deletion cost as deletion_kind
// gives it, and with `swaps` the transpositions that ObservedWord::transpositions gives.
template <int Groups>
TORV_TARGET_AVX512 void prepare_row(LaneRow512<Groups>& row, const unsigned char* at, bool swaps,
                                    const RowCosts& costs) {
  const auto* column = reinterpret_cast<const __m128i*>(at);
  const __m128i c = _mm_loadu_si128(column), before = _mm_loadu_si128(column - 1);
  const __m128i after = _mm_loadu_si128(column + 1);
  const int doubled =
      _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(c, before), _mm_cmpeq_epi8(c, after)));
  __m128i vowels = _mm_setzero_si128();
  for (char v : {'a', 'e', 'i', 'o', 'u'}) {
    vowels = _mm_or_si128(vowels, _mm_cmpeq_epi8(c, _mm_set1_epi8(v)));
  }
  const int vowel = _mm_movemask_epi8(vowels) & ~doubled;
  for (int g = 0; g < Groups; ++g) {
    const __m512i bytes_c = widen8(g == 0 ? c : _mm_srli_si128(c, 8));
    row.letters[g] = _mm512_sub_epi64(bytes_c, _mm512_set1_epi64('a'));
    row.high[g] = _mm512_cmpge_epi64_mask(row.letters[g], _mm512_set1_epi64(16));
    const __m512d del = _mm512_mask_blend_pd(static_cast<__mmask8>(vowel >> (8 * g)),
                                             costs.deletion, costs.vowel_deletion);
    row.dels[g] = _mm512_mask_blend_pd(static_cast<__mmask8>(doubled >> (8 * g)), del,
                                       costs.double_reduction);
    row.swap_bits[g] = _mm512_setzero_si512();
    if (!swaps) continue;
    // Bytes i-2, i-1 ("before", c) swapped: observed byte j-1 is c, byte j is before.
    const __m512i bytes_before = widen8(g == 0 ? before : _mm_srli_si128(before, 8));
    const __m512i ends =
        _mm512_and_si512(_mm512_maskz_slli_epi64(0xFF, gather8(bytes_c, costs.positions), 1),
                         gather8(bytes_before, costs.positions));
    row.swap_bits[g] =
        _mm512_maskz_mov_epi64(_mm512_cmpneq_epi64_mask(bytes_c, bytes_before), ends);
    row.any_swap = row.any_swap || _mm512_test_epi64_mask(row.swap_bits[g], row.swap_bits[g]);
  }
}

// Does fill_lanes_row for groups of eight lanes, one vector each; a lane's substitution
// cost comes from the column of the observed byte by its letter.
template <int Groups>
TORV_TARGET_AVX512 int fill_lanes_row512(const LaneRow512<Groups>& row, const double* columns,
                                         const double* ins, std::size_t m, const __m512d& transpose,
                                         const double* back_row, const double* up_row, double* cur,
                                         const double* gap, const __m512d& floor_limit) {
  constexpr std::size_t kStride = 8 * Groups;  // doubles per cell
  __m512d diag_cell[Groups], left_cell[Groups], floor_min[Groups];
  for (int g = 0; g < Groups; ++g) {
    diag_cell[g] = _mm512_loadu_pd(up_row + 8 * g);
    left_cell[g] = _mm512_add_pd(diag_cell[g], row.dels[g]);
    _mm512_storeu_pd(cur + 8 * g, left_cell[g]);
    floor_min[g] = _mm512_add_pd(left_cell[g], _mm512_set1_pd(gap ? gap[0] : 0.0));
  }
  for (std::size_t j = 1; j <= m; ++j) {
    const double* column = columns + 32 * j;
    const __m512d c0 = _mm512_loadu_pd(column), c1 = _mm512_loadu_pd(column + 8);
    const __m512d c2 = _mm512_loadu_pd(column + 16), c3 = _mm512_loadu_pd(column + 24);
    const __m512d insert = _mm512_set1_pd(ins[j]);
    const __m512d gap_floor = _mm512_set1_pd(gap ? gap[j] : 0.0);
    const __m512i bit = _mm512_set1_epi64(static_cast<long long>(std::uint64_t{1} << j));
    for (int g = 0; g < Groups; ++g) {
      const __m512d subs =
          _mm512_mask_blend_pd(row.high[g], _mm512_permutex2var_pd(c0, row.letters[g], c1),
                               _mm512_permutex2var_pd(c2, row.letters[g], c3));
      const __m512d up_cell = _mm512_loadu_pd(up_row + kStride * j + 8 * g);
      // min(x, best) is "x < best ? x : best", as in fill_lanes_row.
      __m512d best = _mm512_add_pd(diag_cell[g], subs);
      best = min8(_mm512_add_pd(up_cell, row.dels[g]), best);
      best = min8(_mm512_add_pd(left_cell[g], insert), best);
      if (row.any_swap && j >= 2) {
        const __mmask8 swapped = _mm512_test_epi64_mask(row.swap_bits[g], bit);
        const __m512d t =
            _mm512_add_pd(_mm512_loadu_pd(back_row + kStride * (j - 2) + 8 * g), transpose);
        best = _mm512_mask_blend_pd(swapped & _mm512_cmp_pd_mask(best, t, _CMP_GT_OQ), best, t);
      }
      _mm512_storeu_pd(cur + kStride * j + 8 * g, best);
      if (gap) floor_min[g] = min8(_mm512_add_pd(best, gap_floor), floor_min[g]);
      left_cell[g] = best;
      diag_cell[g] = up_cell;
    }
  }
  int above = 0;
  for (int g = 0; gap && g < Groups; ++g) {
    above |= static_cast<int>(_mm512_cmp_pd_mask(floor_min[g], floor_limit, _CMP_GT_OQ)) << (8 * g);
  }
  return above;
}

}  // namespace

// The steps of bounded_lanes, with groups of eight lanes in one vector each.
template <int Groups>
TORV_TARGET_AVX512 void ObservedWord::bounded_lanes512(const std::string_view* cands,
                                                       double max_cost,
                                                       std::optional<double>* out) const {
  constexpr int kLanes = 8 * Groups;
  const std::size_t n = cands[0].size(), m = observed_.size(), width = width_;
  const std::size_t stride = kLanes;
  if (columns_.empty()) {
    columns_.assign(32 * width, 0.0);
    for (std::size_t j = 1; j <= m; ++j) {
      for (std::size_t letter = 0; letter < 26; ++letter) {
        columns_[32 * j + letter] = substitutions_[letter * width + j];
      }
    }
  }
  double* back_row = nullptr;
  double* up_row = lanes_.data();
  double* cur = up_row + stride * width;
  double* spare = cur + stride * width;
  for (std::size_t j = 0; j <= m; ++j) {
    for (int g = 0; g < Groups; ++g) {
      _mm512_storeu_pd(up_row + stride * j + 8 * g, _mm512_set1_pd(first_row_[j]));
    }
  }
  const __m512d transpose = _mm512_set1_pd(costs_.of(EditOp::Transposition));
  int done = 0;
  // The early stop of bounded_lanes, with the same floors and margin.
  const bool floored = floors_serve(max_cost);
  const __m512d floor_limit = _mm512_set1_pd(ObservedWord::floor_limit(max_cost));
  int floor_before = 0;
  const unsigned char* bytes = column_bytes(cands, kLanes, n);
  const RowCosts costs{_mm512_set1_pd(costs_.of(EditOp::Deletion)),
                       _mm512_set1_pd(costs_.of(EditOp::VowelDeletion)),
                       _mm512_set1_pd(costs_.of(EditOp::DoubleReduction)),
                       reinterpret_cast<const long long*>(positions_.data())};
  for (std::size_t i = 1; i <= n; ++i) {
    LaneRow512<Groups> row;
    prepare_row<Groups>(row, bytes + 16 * i, back_row != nullptr, costs);
    const int floor_above = fill_lanes_row512<Groups>(
        row, columns_.data(), insertions_.data(), m, transpose, back_row, up_row, cur,
        floored ? gaps_.data() + (n - i) : nullptr, floor_limit);
    done |= floor_above & floor_before;
    floor_before = floor_above;
    if (done == (1 << kLanes) - 1) break;
    double* freed = back_row ? back_row : spare;
    back_row = up_row, up_row = cur, cur = freed;
  }
  for (int l = 0; l < kLanes; ++l) {
    const double cost = up_row[stride * m + static_cast<std::size_t>(l)];
    out[l] = (done >> l) & 1 || cost > max_cost ? std::nullopt : std::optional<double>(cost);
  }
}

template void ObservedWord::bounded_lanes512<1>(const std::string_view*, double,
                                                std::optional<double>*) const;
template void ObservedWord::bounded_lanes512<2>(const std::string_view*, double,
                                                std::optional<double>*) const;

}  // namespace torv::drel::engine
