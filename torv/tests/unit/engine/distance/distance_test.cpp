#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drel/engine/distance/distance.h"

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
      // The cheap path jumps over row 1 by a transposition; every cell of that row costs 1.0.
      {"ab", "ba", 0.9, false, -1},
      {"ab", "ba", 1.0, false, 0.6},
      {"ab", "ba", 0.9, true, 0.6},
      {"the", "teh", 0.9, false, -1},
      {"the", "teh", 0.9, true, 0.6},
      // Over no observed bytes the row minimum is +inf, so only an infinite bound passes.
      {"a", "", kUnbounded, false, 0.6},
      {"a", "", 5.0, false, -1},
      {"a", "", 5.0, true, 0.6},
      {"", "ab", 2.0, false, 2.0},
      {"", "ab", 1.9, false, -1},
      // A cost equal to the bound passes; the final bound applies with a trace as well.
      {"what", "wat", 1.0, false, 1.0},
      {"what", "wat", 1.0, true, 1.0},
      {"what", "wat", 0.9, true, -1},
      {"please", "pls", 1.2, false, -1},
      {"please", "xyzzyq", 2.0, false, -1},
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
  ASSERT_FALSE(swapped);  // row 1 still costs 1.0 everywhere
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
      auto bounded = weighted_distance(a, b, &factors, 2.0, Trace::CostOnly);
      if (bounded) {
        EXPECT_EQ(bounded->cost, full->cost);
      }
      if (full->cost > 2.0) {
        EXPECT_FALSE(bounded);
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
