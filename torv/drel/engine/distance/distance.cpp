#include "drel/engine/distance/distance.h"

#include <algorithm>
#include <cstdint>

namespace torv::drel::engine {

namespace {

constexpr std::size_t kOther = 26;  // letter index of every byte outside a-z

constexpr bool is_vowel(unsigned char c) {
  return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
}

constexpr std::size_t letter_index(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<std::size_t>(c - 'a') : kOther;
}

// Row and staggered position of a letter on QWERTY.
struct Key {
  int row = -1;
  int x = 0;
};

constexpr Key key_of(unsigned char c) {
  constexpr std::string_view rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  for (int row = 0; row < 3; ++row) {
    for (std::size_t col = 0; col < rows[row].size(); ++col) {
      if (static_cast<unsigned char>(rows[row][col]) == c) {
        return Key{row, 2 * static_cast<int>(col) + row};
      }
    }
  }
  return Key{};
}

constexpr bool adjacent(unsigned char a, unsigned char b) {
  if (a == b) return false;
  Key ka = key_of(a), kb = key_of(b);
  if (ka.row < 0 || kb.row < 0) return false;
  int rows = ka.row > kb.row ? ka.row - kb.row : kb.row - ka.row;
  int xs = ka.x > kb.x ? ka.x - kb.x : kb.x - ka.x;
  return rows <= 1 && xs < 3;
}

constexpr bool phonetic_pair(unsigned char c, unsigned char d) {
  constexpr std::string_view pairs[] = {"ck", "cs", "kq", "sz", "iy", "fv", "gj", "dt", "bp"};
  for (auto p : pairs) {
    unsigned char x = static_cast<unsigned char>(p[0]), y = static_cast<unsigned char>(p[1]);
    if ((c == x && d == y) || (c == y && d == x)) return true;
  }
  return false;
}

constexpr EditOp classify_substitution(unsigned char c, unsigned char d) {
  if (is_vowel(c) && is_vowel(d)) return EditOp::VowelSub;
  if (phonetic_pair(c, d)) return EditOp::PhoneticSub;
  if (adjacent(c, d)) return EditOp::KeyboardSub;
  return EditOp::Substitution;
}

// The kind of substitution for each pair of letter indices (26 = any other byte).
using SubTable = std::array<std::array<EditOp, kOther + 1>, kOther + 1>;

constexpr SubTable make_sub_table() {
  SubTable table{};
  for (std::size_t a = 0; a <= kOther; ++a) {
    for (std::size_t b = 0; b <= kOther; ++b) {
      table[a][b] = a < kOther && b < kOther
                        ? classify_substitution(static_cast<unsigned char>('a' + a),
                                                static_cast<unsigned char>('a' + b))
                        : EditOp::Substitution;
    }
  }
  return table;
}

constexpr SubTable kSubTable = make_sub_table();

constexpr std::array<double, kEditOpCount> kBaseCosts = {1.0, 0.6, 0.3, 1.0, 0.4,
                                                         1.0, 0.6, 0.6, 0.7, 0.6};

// True when byte `k` of `word` equals a neighbour in the same word.
bool doubled(std::string_view word, std::size_t k) {
  return (k > 0 && word[k - 1] == word[k]) || (k + 1 < word.size() && word[k + 1] == word[k]);
}

EditOp deletion_op(std::string_view candidate, std::size_t k) {
  return deletion_kind(candidate, k);
}

EditOp insertion_op(std::string_view observed, std::size_t k) {
  return doubled(observed, k) ? EditOp::RepeatInsertion : EditOp::Insertion;
}

// The step that produced a cell, packed as kind << 4 | operation.
enum Kind : std::uint8_t { kMatch = 0, kSubstitute = 1, kDelete = 2, kInsert = 3, kTranspose = 4 };

constexpr std::uint8_t pack(Kind kind, EditOp op) {
  return static_cast<std::uint8_t>(kind << 4 | static_cast<std::uint8_t>(op));
}

// Heap buffers reused between calls for words too long for the stack buffers, and for
// traced calls; nothing is allocated once they have grown.
struct Scratch {
  std::vector<double> cells;
  std::vector<double> insert_costs;
  std::vector<std::uint8_t> insert_steps;
  std::vector<std::uint8_t> letters;
  std::vector<std::uint8_t> steps;
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

// Where one call keeps its table (all rows with a trace, else three rolling rows), the
// insertion cost and letter index of each observed byte, and with a trace the steps.
struct Work {
  double* cells;
  double* ins;
  std::uint8_t* letters;  // letter index of each observed byte, from 1
  std::uint8_t* ins_step;
  std::uint8_t* steps;  // (n + 1) * width entries, traced calls only
};

// Fills row 0 (insertions only) and the per-column inputs of the recurrence.
template <bool kTrace>
void first_row(std::string_view obs, const OpCosts& costs, const Work& w) {
  w.cells[0] = 0.0;
  for (std::size_t j = 1; j <= obs.size(); ++j) {
    const EditOp op = insertion_op(obs, j - 1);
    w.ins[j] = costs.of(op);
    w.letters[j] = static_cast<std::uint8_t>(letter_index(static_cast<unsigned char>(obs[j - 1])));
    w.cells[j] = w.cells[j - 1] + w.ins[j];
    if (kTrace) w.ins_step[j] = w.steps[j] = pack(kInsert, op);
  }
}

std::vector<EditOp> recover_ops(const std::uint8_t* steps, std::size_t n, std::size_t m) {
  std::vector<EditOp> ops;
  std::size_t i = n, j = m, width = m + 1;
  while (i > 0 || j > 0) {
    std::uint8_t step = steps[i * width + j];
    EditOp op = static_cast<EditOp>(step & 0x0F);
    switch (static_cast<Kind>(step >> 4)) {
      case kMatch: --i, --j; break;
      case kSubstitute: ops.push_back(op), --i, --j; break;
      case kDelete: ops.push_back(op), --i; break;
      case kInsert: ops.push_back(op), --j; break;
      case kTranspose: ops.push_back(EditOp::Transposition), i -= 2, j -= 2; break;
    }
  }
  std::reverse(ops.begin(), ops.end());
  return ops;
}

// True when a transposition into row i + 1 reads a cell of row i - 1 (`up_row`) that lies
// within `max_cost`. With no cost below 0, a path to the last cell that leaves row i
// above the bound (column 0 included) can only jump it that way: a transposition skips
// one row, never two. Runs only when row i lies above the bound.
bool jump_within(std::string_view cand, std::string_view obs, std::size_t i, const double* up_row,
                 double max_cost) {
  if (i >= cand.size() || cand[i] == cand[i - 1]) return false;
  for (std::size_t j = 2; j <= obs.size(); ++j) {
    if (obs[j - 2] == cand[i] && obs[j - 1] == cand[i - 1] && !(up_row[j - 2] > max_cost)) {
      return true;
    }
  }
  return false;
}

// Fills the table row by row. Untraced, three rolling rows suffice: the recurrence reads
// one row back, and two for a transposition.
template <bool kTrace>
std::optional<Distance> fill(std::string_view cand, std::string_view obs, const OpCosts& costs,
                             double max_cost, const Work& w) {
  const std::size_t n = cand.size(), m = obs.size(), width = m + 1;
  // Rows i-2, i-1 and i; untraced they rotate through three buffers.
  double* back_row = nullptr;
  double* up_row = w.cells;
  double* cur = w.cells + width;
  double* spare = kTrace ? nullptr : w.cells + 2 * width;
  first_row<kTrace>(obs, costs, w);
  const double transpose = costs.of(EditOp::Transposition);
  const bool may_stop = !kTrace && costs.nonnegative();
  for (std::size_t i = 1; i <= n; ++i) {
    const unsigned char c = static_cast<unsigned char>(cand[i - 1]);
    const auto& sub_ops = kSubTable[letter_index(c)];
    const EditOp del_op = deletion_op(cand, i - 1);
    const double del = costs.of(del_op);
    const unsigned char before = i >= 2 ? static_cast<unsigned char>(cand[i - 2]) : 0;
    std::uint8_t* step = kTrace ? w.steps + i * width : nullptr;
    cur[0] = up_row[0] + del;
    if (kTrace) step[0] = pack(kDelete, del_op);
    double row_min = cur[0];
    // The cell to the left and the one above-left stay in registers along the row.
    double left_cell = cur[0], diag_cell = up_row[0];
    for (std::size_t j = 1; j <= m; ++j) {
      const unsigned char d = static_cast<unsigned char>(obs[j - 1]);
      const double up_cell = up_row[j];
      double best;
      std::uint8_t chosen = 0;
      if (c == d) {
        best = diag_cell;
        if (kTrace) chosen = pack(kMatch, EditOp::Deletion);
      } else {
        EditOp sub = sub_ops[w.letters[j]];
        best = diag_cell + costs.of(sub);
        if (kTrace) chosen = pack(kSubstitute, sub);
      }
      const double up = up_cell + del;
      if (best > up) {
        best = up;
        if (kTrace) chosen = pack(kDelete, del_op);
      }
      const double left = left_cell + w.ins[j];
      if (best > left) {
        best = left;
        if (kTrace) chosen = w.ins_step[j];
      }
      if (back_row && j >= 2 && c == static_cast<unsigned char>(obs[j - 2]) && d == before &&
          c != d) {
        const double t = back_row[j - 2] + transpose;
        if (best > t) {
          best = t;
          if (kTrace) chosen = pack(kTranspose, EditOp::Transposition);
        }
      }
      cur[j] = best;
      if (kTrace) step[j] = chosen;
      if (best < row_min) row_min = best;
      left_cell = best;
      diag_cell = up_cell;
    }
    if (may_stop && row_min > max_cost && !jump_within(cand, obs, i, up_row, max_cost)) {
      return std::nullopt;
    }
    if (kTrace) {
      back_row = up_row, up_row = cur, cur += width;
    } else {
      double* freed = back_row ? back_row : spare;
      back_row = up_row, up_row = cur, cur = freed;
    }
  }
  const double cost = up_row[m];
  if (cost > max_cost) return std::nullopt;
  if (kTrace && n + m > 0) return Distance{cost, recover_ops(w.steps, n, m)};
  return Distance{cost, {}};
}

// Observed words up to this length keep their untraced table on the stack.
constexpr std::size_t kStackWidth = 48;

std::optional<Distance> untraced(std::string_view cand, std::string_view obs, const OpCosts& costs,
                                 double max_cost) {
  const std::size_t width = obs.size() + 1;
  if (width <= kStackWidth) {
    double cells[3 * kStackWidth];
    double ins[kStackWidth];
    std::uint8_t letters[kStackWidth];
    return fill<false>(cand, obs, costs, max_cost, Work{cells, ins, letters, nullptr, nullptr});
  }
  Scratch& s = scratch();
  if (s.cells.size() < 3 * width) s.cells.resize(3 * width);
  if (s.insert_costs.size() < width) s.insert_costs.resize(width);
  if (s.letters.size() < width) s.letters.resize(width);
  return fill<false>(
      cand, obs, costs, max_cost,
      Work{s.cells.data(), s.insert_costs.data(), s.letters.data(), nullptr, nullptr});
}

std::optional<Distance> traced(std::string_view cand, std::string_view obs, const OpCosts& costs,
                               double max_cost) {
  const std::size_t width = obs.size() + 1, cells = (cand.size() + 1) * width;
  Scratch& s = scratch();
  if (s.cells.size() < cells) s.cells.resize(cells);
  if (s.insert_costs.size() < width) s.insert_costs.resize(width);
  if (s.insert_steps.size() < width) s.insert_steps.resize(width);
  if (s.letters.size() < width) s.letters.resize(width);
  // Every step starts as a match; the borders are set as they are filled.
  s.steps.assign(cells, pack(kMatch, EditOp::Deletion));
  return fill<true>(cand, obs, costs, max_cost,
                    Work{s.cells.data(), s.insert_costs.data(), s.letters.data(),
                         s.insert_steps.data(), s.steps.data()});
}

}  // namespace

OpCosts OpCosts::from(const CostFactors* factors) {
  OpCosts costs;
  costs.cost_ = kBaseCosts;
  // One pass over the map instead of ten lookups; an absent entry keeps factor 1.0.
  if (factors) {
    for (const auto& [op, factor] : *factors) {
      const auto k = static_cast<std::size_t>(op);
      if (k < kEditOpCount) costs.cost_[k] = kBaseCosts[k] * factor;
    }
  }
  for (double cost : costs.cost_) costs.nonnegative_ = costs.nonnegative_ && cost >= 0.0;
  return costs;
}

double base_cost(EditOp op) { return kBaseCosts[static_cast<std::size_t>(op)]; }

std::optional<Distance> weighted_distance(std::string_view candidate, std::string_view observed,
                                          const CostFactors* factors, double max_cost,
                                          Trace trace) {
  return weighted_distance(candidate, observed, OpCosts::from(factors), max_cost, trace);
}

std::optional<Distance> weighted_distance(std::string_view candidate, std::string_view observed,
                                          const OpCosts& costs, double max_cost, Trace trace) {
  if (trace == Trace::WithEdits) return traced(candidate, observed, costs, max_cost);
  return untraced(candidate, observed, costs, max_cost);
}

EditOp substitution_kind(unsigned char c, unsigned char d) {
  return kSubTable[letter_index(c)][letter_index(d)];
}

EditOp insertion_kind(std::string_view observed, std::size_t k) {
  return insertion_op(observed, k);
}

bool keyboard_adjacent(unsigned char a, unsigned char b) { return adjacent(a, b); }

}  // namespace torv::drel::engine
