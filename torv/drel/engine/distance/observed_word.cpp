#include "drel/engine/distance/observed_word.h"

#include <immintrin.h>

#include <algorithm>

#include "common/builtins.h"

namespace torv::drel::engine {

namespace {

constexpr std::size_t kLetters = 26;

// Observed words longer than this take the general path: positions live in 64-bit masks.
constexpr std::size_t kLongestMasked = 63;

}  // namespace

ObservedWord::ObservedWord(std::string_view observed, const OpCosts& costs)
    : observed_(observed), costs_(costs), width_(observed.size() + 1) {
  const std::size_t m = observed_.size();
  masks_ = m <= kLongestMasked;
  // A longer word takes the general path and needs none of the tables.
  if (!masks_) return;
  insertions_.assign(width_, 0.0);
  first_row_.assign(width_, 0.0);
  for (std::size_t j = 1; j <= m; ++j) {
    insertions_[j] = costs_.of(insertion_kind(observed_, j - 1));
    first_row_[j] = first_row_[j - 1] + insertions_[j];
    positions_[static_cast<unsigned char>(observed_[j - 1])] |= std::uint64_t{1} << j;
  }
  // A match adds 0.0, which leaves every cell value as the general recurrence has it.
  substitutions_.assign(kLetters * width_, 0.0);
  for (std::size_t letter = 0; letter < kLetters; ++letter) {
    const auto c = static_cast<unsigned char>('a' + letter);
    for (std::size_t j = 1; j <= m; ++j) {
      const auto d = static_cast<unsigned char>(observed_[j - 1]);
      if (c != d) substitutions_[letter * width_ + j] = costs_.of(substitution_kind(c, d));
    }
  }
  rows_.assign(3 * width_, 0.0);
  other_.assign(width_, 0.0);
  del_floor_ = std::min({costs_.of(EditOp::Deletion), costs_.of(EditOp::VowelDeletion),
                         costs_.of(EditOp::DoubleReduction)});
  ins_floor_ = m > 0 ? *std::min_element(insertions_.begin() + 1, insertions_.end()) : 0.0;
}

const double* ObservedWord::other_row(unsigned char c) const {
  for (std::size_t j = 1; j < width_; ++j) {
    const auto d = static_cast<unsigned char>(observed_[j - 1]);
    other_[j] = c == d ? 0.0 : costs_.of(substitution_kind(c, d));
  }
  return other_.data();
}

std::uint64_t ObservedWord::transpositions(std::string_view cand, std::size_t i) const {
  // Candidate bytes i-2, i-1 ("before", c) swapped: observed byte j-1 is c, byte j is before.
  const auto c = static_cast<unsigned char>(cand[i - 1]);
  const auto before = static_cast<unsigned char>(cand[i - 2]);
  if (c == before) return 0;
  return (positions_[c] << 1) & positions_[before];
}

std::optional<double> ObservedWord::bounded(std::string_view cand, double max_cost) const {
  const std::size_t n = cand.size(), m = observed_.size(), width = width_;
  if (!masks_) {
    auto d = weighted_distance(cand, observed_, costs_, max_cost, Trace::CostOnly);
    if (!d) return std::nullopt;
    return d->cost;
  }
  // Rows i-2, i-1 and i rotate through three buffers.
  double* back_row = nullptr;
  double* up_row = rows_.data();
  double* cur = up_row + width;
  double* spare = cur + width;
  std::copy(first_row_.begin(), first_row_.end(), up_row);
  const double transpose = costs_.of(EditOp::Transposition);
  const double* ins = insertions_.data();
  // The early stop of weighted_distance, with the floors of the length gaps that the
  // lanes add (see bounded_lanes) and their margin.
  const bool floored = floors_serve(max_cost);
  if (floored) grow_gaps(n);
  const double limit = floor_limit(max_cost);
  std::uint64_t swaps = 0;  // bit j: a transposition may end in cell j of row i
  for (std::size_t i = 1; i <= n; ++i) {
    const auto c = static_cast<unsigned char>(cand[i - 1]);
    const double* sub = c >= 'a' && c <= 'z' ? &substitutions_[(c - 'a') * width] : other_row(c);
    const double del = costs_.of(deletion_kind(cand, i - 1));
    const double* gap = floored ? gaps_.data() + (n - i) : nullptr;
    cur[0] = up_row[0] + del;
    double floor_min = gap ? cur[0] + gap[0] : kUnbounded;
    double left_cell = cur[0], diag_cell = up_row[0];
    for (std::size_t j = 1; j <= m; ++j) {
      const double up_cell = up_row[j];
      double best = diag_cell + sub[j];
      const double up = up_cell + del;
      if (best > up) best = up;
      const double left = left_cell + ins[j];
      if (best > left) best = left;
      if ((swaps >> j) & 1) {
        const double t = back_row[j - 2] + transpose;
        if (best > t) best = t;
      }
      cur[j] = best;
      if (gap && best + gap[j] < floor_min) floor_min = best + gap[j];
      left_cell = best;
      diag_cell = up_cell;
    }
    // A later path passes through row i, column 0 included, or jumps it by a transposition
    // into row i + 1, which reads row i - 1 (whose floors are gap + 1) only where the next
    // row's swaps end, two columns on.
    const std::uint64_t next_swaps = i < n ? transpositions(cand, i + 1) : 0;
    if (gap && floor_min > limit) {
      bool jump = false;
      for (std::uint64_t s = next_swaps; s != 0 && !jump; s &= s - 1) {
        const std::size_t k = lowest_bit(s) - 2;
        jump = !(up_row[k] + gap[k + 1] > limit);
      }
      if (!jump) return std::nullopt;
    }
    swaps = next_swaps;
    double* freed = back_row ? back_row : spare;
    back_row = up_row, up_row = cur, cur = freed;
  }
  const double cost = up_row[m];
  if (cost > max_cost) return std::nullopt;
  return cost;
}

void ObservedWord::bounded4(const std::string_view* cands, double max_cost,
                            std::optional<double>* out) const {
  if (lanes_ready(cands, 4)) return bounded_lanes<1>(cands, max_cost, out);
  for (int l = 0; l < 4; ++l) out[l] = bounded(cands[l], max_cost);
}

void ObservedWord::bounded8(const std::string_view* cands, double max_cost,
                            std::optional<double>* out) const {
  if (lanes_ready(cands, 8)) {
    if (cpu_has_avx512()) return bounded_lanes512<1>(cands, max_cost, out);
    return bounded_lanes<2>(cands, max_cost, out);
  }
  bounded4(cands, max_cost, out);
  bounded4(cands + 4, max_cost, out + 4);
}

void ObservedWord::bounded16(const std::string_view* cands, double max_cost,
                             std::optional<double>* out) const {
  if (cpu_has_avx512() && lanes_ready(cands, 16)) return bounded_lanes512<2>(cands, max_cost, out);
  bounded8(cands, max_cost, out);
  bounded8(cands + 8, max_cost, out + 8);
}

void ObservedWord::grow_gaps(std::size_t n) const {
  const std::size_t m = observed_.size();
  for (std::size_t k = gaps_.size(); k < n + m + 1; ++k) {
    if (k > m) {
      gaps_.push_back(static_cast<double>(k - m) * del_floor_);
    } else {
      gaps_.push_back(k < m ? static_cast<double>(m - k) * ins_floor_ : 0.0);
    }
  }
}

bool ObservedWord::lanes_ready(const std::string_view* cands, std::size_t count) const {
  bool lanes = masks_ && cpu_has_avx2();
  for (std::size_t l = 0; l < count && lanes; ++l) {
    lanes = cands[l].size() == cands[0].size();
    for (char c : cands[l]) lanes = lanes && c >= 'a' && c <= 'z';
  }
  // Most words never reach the lanes: their rows are made on first use.
  if (lanes && lanes_.empty()) lanes_.assign(3 * 16 * width_, 0.0);
  if (lanes && costs_.nonnegative()) grow_gaps(cands[0].size());
  return lanes;
}

namespace {

// One row of the lanes' tables: per lane the substitution row of its candidate's byte, the
// deletion cost and the transposition positions, then the row itself.
template <int Groups>
struct LaneRow {
  static constexpr int kLanes = 4 * Groups;
  const double* sub[kLanes];
  __m256d dels[Groups];
  __m256i swap_bits[Groups];
  bool any_swap = false;
};

// Fills row `cur` from rows `up_row` and `back_row` (nullptr in row 1) for `m` observed
// bytes; with `gap`, returns the lanes whose every cell, column 0 included, plus the floor
// of the length gap it leaves lies above `floor_limit`, one bit each (else 0).
template <int Groups>
TORV_TARGET_AVX2 int fill_lanes_row(const LaneRow<Groups>& row, const double* ins, std::size_t m,
                                    const __m256d& transpose, const double* back_row,
                                    const double* up_row, double* cur, const double* gap,
                                    const __m256d& floor_limit) {
  constexpr std::size_t kStride = 4 * Groups;  // doubles per cell
  const __m256i one = _mm256_set1_epi64x(1);
  __m256d diag_cell[Groups], left_cell[Groups], floor_min[Groups];
  for (int g = 0; g < Groups; ++g) {
    diag_cell[g] = _mm256_loadu_pd(up_row + 4 * g);
    left_cell[g] = _mm256_add_pd(diag_cell[g], row.dels[g]);
    _mm256_storeu_pd(cur + 4 * g, left_cell[g]);
    floor_min[g] = _mm256_add_pd(left_cell[g], _mm256_set1_pd(gap ? gap[0] : 0.0));
  }
  for (std::size_t j = 1; j <= m; ++j) {
    const __m256d insert = _mm256_set1_pd(ins[j]);
    const __m256d gap_floor = _mm256_set1_pd(gap ? gap[j] : 0.0);
    for (int g = 0; g < Groups; ++g) {
      const double* const* sub = row.sub + 4 * g;
      const __m256d up_cell = _mm256_loadu_pd(up_row + kStride * j + 4 * g);
      const __m256d subs = _mm256_set_pd(sub[3][j], sub[2][j], sub[1][j], sub[0][j]);
      // min(x, best) is "x < best ? x : best": what `if (best > x) best = x` leaves, even
      // for a NaN on either side.
      __m256d best = _mm256_add_pd(diag_cell[g], subs);
      best = _mm256_min_pd(_mm256_add_pd(up_cell, row.dels[g]), best);
      best = _mm256_min_pd(_mm256_add_pd(left_cell[g], insert), best);
      if (row.any_swap && j >= 2) {
        const __m256i bit =
            _mm256_and_si256(_mm256_srli_epi64(row.swap_bits[g], static_cast<int>(j)), one);
        const __m256d swapped = _mm256_castsi256_pd(_mm256_cmpeq_epi64(bit, one));
        const __m256d t =
            _mm256_add_pd(_mm256_loadu_pd(back_row + kStride * (j - 2) + 4 * g), transpose);
        best =
            _mm256_blendv_pd(best, t, _mm256_and_pd(swapped, _mm256_cmp_pd(best, t, _CMP_GT_OQ)));
      }
      _mm256_storeu_pd(cur + kStride * j + 4 * g, best);
      if (gap) floor_min[g] = _mm256_min_pd(_mm256_add_pd(best, gap_floor), floor_min[g]);
      left_cell[g] = best;
      diag_cell[g] = up_cell;
    }
  }
  int above = 0;
  for (int g = 0; gap && g < Groups; ++g) {
    above |= _mm256_movemask_pd(_mm256_cmp_pd(floor_min[g], floor_limit, _CMP_GT_OQ)) << (4 * g);
  }
  return above;
}

}  // namespace

// The same steps as bounded(), lane by lane: each lane adds and compares exactly as the
// one-word table does and gives the same result bit for bit. A lane that can no longer
// come back within the bound is done; its table fills on unread until all are. Two groups
// of four lanes interleave, so that one group's additions run while the other's wait.
template <int Groups>
TORV_TARGET_AVX2 void ObservedWord::bounded_lanes(const std::string_view* cands, double max_cost,
                                                  std::optional<double>* out) const {
  constexpr int kLanes = 4 * Groups;
  const std::size_t n = cands[0].size(), m = observed_.size(), width = width_;
  const std::size_t stride = static_cast<std::size_t>(kLanes);  // doubles per cell
  double* back_row = nullptr;
  double* up_row = lanes_.data();
  double* cur = up_row + stride * width;
  double* spare = cur + stride * width;
  for (std::size_t j = 0; j <= m; ++j) {
    for (int g = 0; g < Groups; ++g) {
      _mm256_storeu_pd(up_row + stride * j + 4 * g, _mm256_set1_pd(first_row_[j]));
    }
  }
  const __m256d transpose = _mm256_set1_pd(costs_.of(EditOp::Transposition));
  int done = 0;  // bit l: lane l can no longer come back within the bound
  // With no cost below 0, a path through cell (i, j) costs at least the cell plus the
  // floor of the length gap left, gaps_[n - i + j]. Every path meets row i - 1 or row i (a
  // transposition skips one row, never two), column 0 included, so when both lie wholly
  // above the bound that way, so does the result: the lane may stop there and reject what
  // the full table rejects. This is the early stop of weighted_distance with the floors
  // added (a floor is never below 0).
  const bool floored = floors_serve(max_cost);
  const __m256d floor_limit = _mm256_set1_pd(ObservedWord::floor_limit(max_cost));
  int floor_before = 0;
  for (std::size_t i = 1; i <= n; ++i) {
    LaneRow<Groups> row;
    double del[kLanes];
    long long swaps[kLanes];
    for (int l = 0; l < kLanes; ++l) {
      row.sub[l] = &substitutions_[static_cast<std::size_t>(cands[l][i - 1] - 'a') * width];
      del[l] = costs_.of(deletion_kind(cands[l], i - 1));
      swaps[l] = back_row ? static_cast<long long>(transpositions(cands[l], i)) : 0;
      row.any_swap = row.any_swap || swaps[l] != 0;
    }
    for (int g = 0; g < Groups; ++g) {
      const int b = 4 * g;
      row.dels[g] = _mm256_set_pd(del[b + 3], del[b + 2], del[b + 1], del[b]);
      row.swap_bits[g] = _mm256_set_epi64x(swaps[b + 3], swaps[b + 2], swaps[b + 1], swaps[b]);
    }
    const int floor_above =
        fill_lanes_row<Groups>(row, insertions_.data(), m, transpose, back_row, up_row, cur,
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

}  // namespace torv::drel::engine
