#include "drel/engine/observed_word.h"

#include <algorithm>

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
  for (std::size_t i = 1; i <= n; ++i) {
    const auto c = static_cast<unsigned char>(cand[i - 1]);
    const double* sub = c >= 'a' && c <= 'z' ? &substitutions_[(c - 'a') * width] : other_row(c);
    const double del = costs_.of(deletion_kind(cand, i - 1));
    const std::uint64_t swaps = back_row ? transpositions(cand, i) : 0;
    cur[0] = up_row[0] + del;
    double row_min = kUnbounded;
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
      if (best < row_min) row_min = best;  // a NaN never lowers the minimum
      left_cell = best;
      diag_cell = up_cell;
    }
    if (row_min > max_cost) return std::nullopt;
    double* freed = back_row ? back_row : spare;
    back_row = up_row, up_row = cur, cur = freed;
  }
  const double cost = up_row[m];
  if (cost > max_cost) return std::nullopt;
  return cost;
}

}  // namespace torv::drel::engine
