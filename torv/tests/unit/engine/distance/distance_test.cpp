#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drel/engine/distance/distance.h"
#include "drel/engine/distance/observed_word.h"

namespace torv::drel::engine {
namespace {

using Ops = std::vector<EditOp>;
constexpr EditOp kDel = EditOp::Deletion, kVowelDel = EditOp::VowelDeletion,
                 kDouble = EditOp::DoubleReduction, kIns = EditOp::Insertion,
                 kRepeat = EditOp::RepeatInsertion, kSub = EditOp::Substitution,
                 kKey = EditOp::KeyboardSub, kPhon = EditOp::PhoneticSub,
                 kVowelSub = EditOp::VowelSub, kSwap = EditOp::Transposition;

std::string names(const Ops& ops) {
  std::string out;
  for (EditOp op : ops) out += std::string(out.empty() ? "" : ",") + std::string(edit_op_name(op));
  return out;
}

TEST(weighted_distance, costs_and_traces_with_unit_factors) {
  struct Case {
    const char *candidate, *observed;
    double cost;
    Ops ops;
  } cases[] = {
      {"hello", "hello", 0.0, {}},
      {"", "", 0.0, {}},
      {"hello", "helo", 0.3, {kDouble}},
      {"coffee", "cofee", 0.3, {kDouble}},
      {"book", "bok", 0.3, {kDouble}},  // a doubled vowel is a reduction, not a vowel deletion
      {"good", "goood", 0.4, {kRepeat}},
      {"what", "wat", 1.0, {kDel}},
      {"should", "shud", 1.6, {kVowelDel, kDel}},
      {"please", "pls", 1.8, {kVowelDel, kVowelDel, kVowelDel}},
      {"sure", "shure", 1.0, {kIns}},
      {"the", "rhe", 0.6, {kKey}},
      {"cat", "kat", 0.6, {kPhon}},
      {"bad", "bat", 0.6, {kPhon}},  // d and t sound alike, and are no neighbours
      {"tip", "dip", 0.6, {kPhon}},
      {"definitely", "definately", 0.7, {kVowelSub}},
      {"quick", "kwick", 1.6, {kPhon, kSub}},
      {"u", "i", 0.7, {kVowelSub}},  // neighbours, but a vowel pair wins
      {"s", "z", 0.6, {kPhon}},      // neighbours, but a phonetic pair wins
      {"the", "teh", 0.6, {kSwap}},
      {"their", "thier", 0.6, {kSwap}},
      {"receive", "recieve", 0.6, {kSwap}},
      {"because", "becuase", 0.6, {kSwap}},
      {"a", "", 0.6, {kVowelDel}},
      {"", "ab", 2.0, {kIns, kIns}},
      {"a1", "a", 1.0, {kDel}},
      {"a-b", "a_b", 1.0, {kSub}},
      {"hte", "the", 0.6, {kSwap}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.candidate) + " -> " + c.observed);
    auto traced = weighted_distance(c.candidate, c.observed, nullptr, kUnbounded, Trace::WithEdits);
    ASSERT_TRUE(traced);
    EXPECT_NEAR(traced->cost, c.cost, 1e-12);
    EXPECT_EQ(names(traced->ops), names(c.ops));
    auto plain = weighted_distance(c.candidate, c.observed, nullptr, kUnbounded, Trace::CostOnly);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->cost, traced->cost);
    EXPECT_TRUE(plain->ops.empty());
  }
}

TEST(weighted_distance, bounds) {
  struct Case {
    const char *candidate, *observed;
    double max_cost;
    bool trace;
    double want;  // negative: no result
  } cases[] = {
      // Every cell of row 1 costs 1.0, but the transposition reads row 0.
      {"ab", "ba", 0.9, false, 0.6},
      {"ab", "ba", 0.9, true, 0.6},
      {"the", "teh", 0.9, false, 0.6},
      {"the", "teh", 0.9, true, 0.6},
      {"a", "", kUnbounded, false, 0.6},
      {"a", "", 5.0, false, 0.6},
      {"a", "", 0.5, false, -1},
      {"", "ab", 2.0, false, 2.0},
      {"", "ab", 1.9, false, -1},
      // A cost equal to the bound passes; the final bound applies with a trace as well.
      {"what", "wat", 1.0, false, 1.0},
      {"what", "wat", 1.0, true, 1.0},
      {"what", "wat", 0.9, true, -1},
      {"please", "pls", 1.2, false, -1},
      {"please", "xyzzyq", 2.0, false, -1},
      {"ab", "ba", 0.5, false, -1},
      {"ab", "ba", -1.0, false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.candidate) + " -> " + c.observed + " bound " +
                 std::to_string(c.max_cost) + (c.trace ? " traced" : ""));
    auto got = weighted_distance(c.candidate, c.observed, nullptr, c.max_cost,
                                 c.trace ? Trace::WithEdits : Trace::CostOnly);
    if (c.want < 0) {
      EXPECT_FALSE(got);
    } else {
      ASSERT_TRUE(got);
      EXPECT_NEAR(got->cost, c.want, 1e-12);
    }
  }
}

// Paths that leave a whole row above the bound: a transposition jumps the row, or the
// path runs down column 0 (the candidate's first bytes deleted) past cells that all cost
// more. Every form of the bounded distance must still find them, at the bounds candidate
// search uses, and reject them just below their cost.
TEST(weighted_distance, paths_past_a_row_above_the_bound) {
  struct Case {
    const char *candidate, *observed;
    double max_cost, want;
    CostFactors factors;
  } cases[] = {
      {"the", "hte", 0.9, 0.6, {}},    // swap at the start: row 1 costs 1.0 at best
      {"from", "form", 0.9, 0.6, {}},  // swap inside: row 2 costs 1.0 at best
      {"and", "adn", 0.9, 0.6, {}},    // swap at the end: row 2 costs 1.0 at best
      {"on", "no", 0.9, 0.6, {}},      // the whole word swapped
      {"ax", "x", 0.9, 0.6, {}},       // column 0: row 1 is 0.6 only in its cell D[1][0]
      {"eel", "l", 0.9, 0.6, {}},      // column 0 for two rows: two reductions of 0.3
      {"ab", "", 1.6, 1.6, {}},        // no observed bytes: column 0 is the whole row
      // A cheap swap after an insertion: the jump leaves a row above the bound once the
      // floor of the length left to cover is counted.
      {"the", "steh", 1.2, 1.06, {{EditOp::Transposition, 0.1}}},
      // Dear insertions and substitutions leave row 1 above the bound but in D[1][0].
      {"alter", "ltr", 1.2, 1.2, {{EditOp::Insertion, 3.0}, {EditOp::Substitution, 3.0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.candidate) + " -> " + c.observed);
    const OpCosts costs = OpCosts::from(&c.factors);
    const ObservedWord observed(c.observed, costs);
    const std::string_view four[4] = {c.candidate, c.candidate, c.candidate, c.candidate};
    for (double bound : {c.max_cost, c.want - 0.01}) {
      const bool within = bound >= c.want;
      auto general = weighted_distance(c.candidate, c.observed, costs, bound, Trace::CostOnly);
      ASSERT_EQ(bool(general), within) << "within " << bound;
      if (general) {
        EXPECT_NEAR(general->cost, c.want, 1e-12);
      }
      std::optional<double> lanes[4];
      observed.bounded4(four, bound, lanes);
      for (const auto& prepared : {observed.bounded(c.candidate, bound), lanes[0], lanes[3]}) {
        ASSERT_EQ(bool(prepared), within) << "within " << bound;
        if (prepared) {
          EXPECT_NEAR(*prepared, c.want, 1e-12);
        }
      }
    }
  }
}

TEST(weighted_distance, factors_scale_each_operation) {
  CostFactors only_vowel_sub{{EditOp::VowelSub, 0.4}};  // the others are missing: 1.0
  auto cheap =
      weighted_distance("definitely", "definately", &only_vowel_sub, kUnbounded, Trace::WithEdits);
  ASSERT_TRUE(cheap);
  EXPECT_NEAR(cheap->cost, 0.28, 1e-12);
  EXPECT_EQ(names(cheap->ops), "vowel_sub");
  auto other = weighted_distance("quick", "kwick", &only_vowel_sub, kUnbounded, Trace::CostOnly);
  ASSERT_TRUE(other);
  EXPECT_NEAR(other->cost, 1.6, 1e-12);

  // A cheap transposition changes which alignment wins, in the trace too.
  CostFactors swaps{{EditOp::Transposition, 0.5}};
  auto swapped = weighted_distance("ab", "ba", &swaps, 0.3, Trace::CostOnly);
  ASSERT_TRUE(swapped);  // though row 1 costs 1.0 everywhere
  EXPECT_NEAR(swapped->cost, 0.3, 1e-12);
  swapped = weighted_distance("ab", "ba", &swaps, kUnbounded, Trace::WithEdits);
  ASSERT_TRUE(swapped);
  EXPECT_NEAR(swapped->cost, 0.3, 1e-12);

  // Dear substitutions make an insertion plus a deletion the cheaper path.
  CostFactors dear_subs{{EditOp::KeyboardSub, 4.0}};
  auto split = weighted_distance("the", "rhe", &dear_subs, kUnbounded, Trace::WithEdits);
  ASSERT_TRUE(split);
  EXPECT_NEAR(split->cost, 2.0, 1e-12);
  EXPECT_EQ(names(split->ops), "insertion,deletion");

  // Prepared costs give the same answers as the map.
  OpCosts prepared = OpCosts::from(&only_vowel_sub);
  EXPECT_DOUBLE_EQ(prepared.of(EditOp::VowelSub), 0.7 * 0.4);
  EXPECT_DOUBLE_EQ(prepared.of(EditOp::Deletion), 1.0);
  auto again = weighted_distance("definitely", "definately", prepared, kUnbounded, Trace::CostOnly);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->cost, cheap->cost);
}

// The untraced form keeps rolling rows in a reused buffer; it must agree with the full
// table for words of every length, in any call order.
TEST(weighted_distance, untraced_agrees_with_traced_across_lengths) {
  const std::vector<std::string> words = {
      "",
      "a",
      "ab",
      "ba",
      "the",
      "teh",
      "thier",
      "their",
      "because",
      "becuase",
      "definitely",
      "definately",
      "internationalization",
      "intrenationalisation",
      "zzzzzzz",
      "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"};
  const CostFactors factors = cost_factors_from_counts({{EditOp::Transposition, 5}});
  for (const auto& a : words) {
    for (const auto& b : words) {
      SCOPED_TRACE(a + " -> " + b);
      auto full = weighted_distance(a, b, &factors, kUnbounded, Trace::WithEdits);
      auto rolling = weighted_distance(a, b, &factors, kUnbounded, Trace::CostOnly);
      ASSERT_TRUE(full && rolling);
      EXPECT_EQ(rolling->cost, full->cost);
      // Bounded, the cost is the full one when that lies within the bound, else none.
      for (double bound : {0.6, 1.2, 2.0}) {
        auto bounded = weighted_distance(a, b, &factors, bound, Trace::CostOnly);
        ASSERT_EQ(bool(bounded), full->cost <= bound) << "within " << bound;
        if (bounded) {
          EXPECT_EQ(bounded->cost, full->cost);
        }
      }
    }
  }
}

TEST(keyboard_adjacent, qwerty_neighbours) {
  struct Case {
    unsigned char a, b;
    bool want;
  } cases[] = {
      {'q', 'a', true},   {'q', 'w', true},  {'e', 's', true},  {'a', 'z', true},
      {'g', 'b', true},   {'h', 'b', true},  {'n', 'j', true},  {'m', 'k', true},
      {'p', 'l', true},   {'g', 't', true},  {'g', 'y', true},  {'g', 'v', true},
      {'q', 's', false},  {'q', 'z', false}, {'a', 'd', false}, {'e', 'c', false},
      {'Q', 'a', false},  {'q', 'A', false}, {'1', 'q', false}, {'a', ';', false},
      {0xE9, 'e', false}, {'a', 'a', false}, {'t', 'v', false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, static_cast<char>(c.a)) + static_cast<char>(c.b));
    EXPECT_EQ(keyboard_adjacent(c.a, c.b), c.want);
    EXPECT_EQ(keyboard_adjacent(c.b, c.a), c.want);
  }
}

}  // namespace
}  // namespace torv::drel::engine
