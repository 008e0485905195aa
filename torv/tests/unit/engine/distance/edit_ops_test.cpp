/*
 * Pins the name tables of edit operations and trust levels: their enum order, their spelling and
 * which levels are trusted. It then checks the ten cost factors that cost_factors_from_counts
 * builds from operation counts.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "drel/engine/distance/edit_ops.h"

namespace torv::drel::engine {
namespace {

TEST(edit_ops, names_round_trip_in_order) {
  const char* ops[] = {"deletion",         "vowel_deletion", "double_reduction", "insertion",
                       "repeat_insertion", "substitution",   "keyboard_sub",     "phonetic_sub",
                       "vowel_sub",        "transposition"};
  for (std::size_t i = 0; i < kEditOpCount; ++i) {
    SCOPED_TRACE(ops[i]);
    // The position in kAllEditOps equals the enum value, so tables indexed by operation line up
    // with it.
    EXPECT_EQ(static_cast<std::size_t>(kAllEditOps[i]), i);
    EXPECT_EQ(edit_op_name(kAllEditOps[i]), ops[i]);
    EXPECT_EQ(edit_op_from_name(ops[i]), kAllEditOps[i]);
    EXPECT_EQ(edit_op_names()[i], ops[i]);
  }
  const char* trusts[] = {"explicit_correction", "user_confirmed", "repeated_observation",
                          "contextual_inference", "model_prediction"};
  for (std::size_t i = 0; i < kTrustCount; ++i) {
    SCOPED_TRACE(trusts[i]);
    EXPECT_EQ(trust_name(kAllTrusts[i]), trusts[i]);
    EXPECT_EQ(trust_from_name(trusts[i]), kAllTrusts[i]);
    // Trust is decided by position here: only the first three levels in kAllTrusts are trusted.
    EXPECT_EQ(is_trusted(kAllTrusts[i]), i < 3);
  }
  // Names must match exactly, so a change of case, a trailing space, an empty string or another
  // alias fails both lookups.
  for (const char* wrong : {"Deletion", "deletion ", "", "swap", "Explicit_correction"}) {
    SCOPED_TRACE(wrong);
    EXPECT_FALSE(edit_op_from_name(wrong));
    EXPECT_FALSE(trust_from_name(wrong));
  }
}

TEST(cost_factors, default_and_empty_counts_give_one_for_all_ten) {
  for (const CostFactors& factors : {default_cost_factors(), cost_factors_from_counts({})}) {
    ASSERT_EQ(factors.size(), kEditOpCount);
    for (const auto& [op, factor] : factors) EXPECT_EQ(factor, 1.0) << edit_op_name(op);
  }
}

TEST(cost_factors, frequent_operations_get_cheaper_within_limits) {
  struct Case {
    const char* name;
    OpCounts counts;
    EditOp op;
    double want_op;     // the factor of `op`
    double want_other;  // the factor of an operation without a count
  } cases[] = {
      {"vowel deletions only",
       {{EditOp::VowelDeletion, 10}},
       EditOp::VowelDeletion,
       0.5,
       std::sqrt(1.5)},
      {"clamped below", {{EditOp::Deletion, 1000000}}, EditOp::Deletion, 0.5, 1.5},
      {"clamped above",
       {{EditOp::Insertion, 15}, {EditOp::Substitution, 15}},
       EditOp::Insertion,
       std::sqrt(1.0 / 3.4),
       1.5},
      {"within limits",
       {{EditOp::Insertion, 10}, {EditOp::Substitution, 10}},
       EditOp::Insertion,
       std::sqrt(1.0 / 3.0),
       std::sqrt(2.0)},
      {"a zero count is no count", {{EditOp::Transposition, 0}}, EditOp::Transposition, 1.0, 1.0},
  };
  // Every expected factor lies between 0.5 and 1.5, and a zero count leaves every factor at 1.0,
  // just as giving no counts does.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CostFactors f = cost_factors_from_counts(c.counts);
    // All ten operations are present even when only some have counts, so the at() calls below
    // cannot throw.
    ASSERT_EQ(f.size(), kEditOpCount);
    EXPECT_DOUBLE_EQ(f.at(c.op), c.want_op);
    for (EditOp op : kAllEditOps) {
      // Operations given a count, such as the substitutions in the clamped-above case, are skipped
      // because want_other holds only for operations without one.
      if (c.counts.count(op) == 0) {
        EXPECT_DOUBLE_EQ(f.at(op), c.want_other) << edit_op_name(op);
      }
    }
  }
}

}  // namespace
}  // namespace torv::drel::engine
