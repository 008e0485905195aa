#pragma once
// The weighted edit distance: restricted Damerau-Levenshtein over bytes, each edit
// classified as an EditOp with its own base cost times a per-operation factor.

#include <array>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "drel/engine/distance/edit_ops.h"

namespace torv::drel::engine {

// Says whether a comparison records its edits or gives the cost alone.
enum class Trace : bool { CostOnly, WithEdits };

// Holds the outcome of a comparison within the bound.
struct Distance {
  double cost = 0.0;
  std::vector<EditOp> ops;  // edits from the start of the words; empty without a trace
};

// Holds the effective cost of each operation (base times factor), prepared once for many calls.
class OpCosts {
 public:
  // Returns the costs for `factors`; nullptr or a missing entry means factor 1.0.
  static OpCosts from(const CostFactors* factors);
  // Returns the effective cost of `op`.
  double of(EditOp op) const { return cost_[static_cast<std::size_t>(op)]; }
  // Returns true when no cost is below 0 or NaN: only then can a cell's cost never fall
  // along a path, so that a bounded comparison may stop early.
  bool nonnegative() const { return nonnegative_; }

 private:
  std::array<double, kEditOpCount> cost_{};
  bool nonnegative_ = true;
};

// Returns the base cost of `op` before any factor.
double base_cost(EditOp op);

// Returns the distance from `candidate` (the intended word) to `observed` (what was
// typed), or none when it exceeds `max_cost`. With Trace::CostOnly and no cost below 0
// (nor NaN), the comparison ends early once no later cell can come back within the bound:
// row i lies wholly above it, column 0 included, and so do the cells of row i - 1 that a
// transposition into row i + 1 reads. With Trace::WithEdits, `ops` holds the edits.
// `factors` may be nullptr. Both words are expected ASCII-lower-cased.
std::optional<Distance> weighted_distance(std::string_view candidate, std::string_view observed,
                                          const CostFactors* factors, double max_cost, Trace trace);
// Returns the same as above with the costs prepared by OpCosts::from.
std::optional<Distance> weighted_distance(std::string_view candidate, std::string_view observed,
                                          const OpCosts& costs, double max_cost, Trace trace);

// Returns the kind of substitution that turns byte `c` of a candidate into a different `d`.
EditOp substitution_kind(unsigned char c, unsigned char d);
// Returns the kind of deletion of byte `k` of `candidate` (inline: it runs once per row of
// every table).
inline EditOp deletion_kind(std::string_view candidate, std::size_t k) {
  const char b = candidate[k];
  if ((k > 0 && candidate[k - 1] == b) || (k + 1 < candidate.size() && candidate[k + 1] == b)) {
    return EditOp::DoubleReduction;
  }
  if (b == 'a' || b == 'e' || b == 'i' || b == 'o' || b == 'u') return EditOp::VowelDeletion;
  return EditOp::Deletion;
}
// Returns the kind of insertion of byte `k` of `observed`.
EditOp insertion_kind(std::string_view observed, std::size_t k);

// Returns true when `a` and `b` are distinct neighbouring lower-case letters on QWERTY.
bool keyboard_adjacent(unsigned char a, unsigned char b);

// Holds the bound that never rejects.
inline constexpr double kUnbounded = std::numeric_limits<double>::infinity();

}  // namespace torv::drel::engine
