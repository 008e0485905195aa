#pragma once
// The bounded weighted distance to one observed word, with everything that depends only on
// that word worked out once: candidate search compares hundreds of words with the same
// token, and the per-cell work shrinks to three additions and three comparisons.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/builtins.h"
#include "drel/engine/distance/distance.h"

namespace torv::drel::engine {

// Holds an observed word prepared for many bounded comparisons under fixed costs.
class ObservedWord {
 public:
  // Prepares `observed` (ASCII-lower-cased) under `costs`.
  ObservedWord(std::string_view observed, const OpCosts& costs);

  // Returns the cost weighted_distance(candidate, observed, costs, max_cost, Trace::CostOnly)
  // gives, or none when that gives none.
  std::optional<double> bounded(std::string_view candidate, double max_cost) const;
  // Sets `out[l]` to bounded(candidates[l], max_cost) for four candidates of one length;
  // with AVX2 the four tables fill side by side, one in each lane.
  void bounded4(const std::string_view* candidates, double max_cost,
                std::optional<double>* out) const;
  // Does bounded4 for eight candidates of one length.
  void bounded8(const std::string_view* candidates, double max_cost,
                std::optional<double>* out) const;
  // Does bounded4 for sixteen candidates of one length.
  void bounded16(const std::string_view* candidates, double max_cost,
                 std::optional<double>* out) const;

 private:
  // Fills the substitution row of a byte outside a-z.
  const double* other_row(unsigned char c) const;
  // True when the lanes can take these `count` candidates: AVX2, one length, a-z only.
  bool lanes_ready(const std::string_view* cands, std::size_t count) const;
  // Does bounded4 (one group of four lanes) or bounded8 (two) on AVX2.
  template <int Groups>
  TORV_TARGET_AVX2 void bounded_lanes(const std::string_view* cands, double max_cost,
                                      std::optional<double>* out) const;
  // Does bounded8 (one group of eight lanes) or bounded16 (two) on AVX-512F, eight lanes
  // in one vector.
  template <int Groups>
  TORV_TARGET_AVX512 void bounded_lanes512(const std::string_view* cands, double max_cost,
                                           std::optional<double>* out) const;
  // Returns the positions j (bit j) where a transposition may end in row `i` of `cand`.
  std::uint64_t transpositions(std::string_view cand, std::size_t i) const;
  // True when the floors of the length gaps may end a comparison within `max_cost` early:
  // no cost below 0 (nor NaN), and a finite bound of at least 0.
  bool floors_serve(double max_cost) const {
    return costs_.nonnegative() && max_cost >= 0.0 && max_cost < kUnbounded;
  }
  // Extends gaps_ to the floors that a candidate of `n` bytes reads.
  void grow_gaps(std::size_t n) const;
  // Returns the bound that a floor must exceed to end a comparison within `max_cost`; the
  // margin absorbs rounding of the sums.
  static double floor_limit(double max_cost) { return max_cost + max_cost * 1e-9 + 1e-12; }

  std::string observed_;
  OpCosts costs_;
  std::size_t width_;
  bool masks_ = false;                 // observed short enough for the 64-bit position masks
  std::vector<double> first_row_;      // insertions only
  std::vector<double> insertions_;     // cost of inserting observed byte j, from 1
  std::vector<double> substitutions_;  // 26 rows: cost of turning letter L into byte j
  std::array<std::uint64_t, 256> positions_{};  // bit j: observed byte j (from 1) is b
  mutable std::vector<double> rows_;            // three rolling rows, reused
  mutable std::vector<double> other_;           // the substitution row of a byte outside a-z
  mutable std::vector<double> lanes_;           // the lanes' rows: up to sixteen per cell
  // Per observed byte j (from 1), 32 entries: the substitution costs of the letters a-z
  // into it, then 0; made for the first AVX-512 lanes.
  mutable std::vector<double> columns_;
  // Entry k: the least cost of the length gap k - m left from a cell (see bounded_lanes);
  // empty when a cost below 0 (or NaN) voids such floors.
  mutable std::vector<double> gaps_;
  double del_floor_ = 0.0, ins_floor_ = 0.0;
};

}  // namespace torv::drel::engine
