// Scoring one engine on benchmark items, and the held-out rows of the report.

#include "drel/bench/evaluation.h"

#include <gtest/gtest.h>

#include "unit/bench/bench_fixture.h"

namespace torv::drel::bench {
namespace {

// Builds an item with source "test", no context requirement and optional context words.
BenchItem item(const char* observed, const char* canonical,
               std::optional<std::string> prev = std::nullopt,
               std::optional<std::string> next = std::nullopt) {
  return BenchItem{observed, canonical, "test", std::move(prev), std::move(next), false};
}

TEST(evaluate_engine, no_items_give_zero_shares_and_no_precision) {
  engine::Engine e = testing::small_engine();
  // With no items every share is 0.0 and auto_precision stays empty, as there are no confident
  // replacements to divide by.
  Evaluation got = evaluate_engine(e, {});
  EXPECT_EQ(got.metrics.n, 0u);
  EXPECT_EQ(got.metrics.top1, 0.0);
  EXPECT_EQ(got.metrics.top5, 0.0);
  EXPECT_EQ(got.metrics.auto_coverage, 0.0);
  EXPECT_FALSE(got.metrics.auto_precision);
  EXPECT_TRUE(got.outcomes.empty());
}

TEST(evaluate_engine, ranks_the_canonical_word_and_counts_confident_replacements) {
  engine::Engine e = testing::small_engine();
  // A known word kept as itself; an alias; an unreachable target; upper case kept.
  std::vector<BenchItem> items = {item("the", "the"), item("pls", "please"),
                                  item("qqqqqq", "elephant"), item("THE", "The")};
  Evaluation got = evaluate_engine(e, items);
  ASSERT_EQ(got.outcomes.size(), 4u);
  EXPECT_EQ(got.outcomes[0].rank, 0u);
  EXPECT_EQ(got.outcomes[0].top, "the");
  EXPECT_EQ(got.outcomes[1].rank, 0u);
  EXPECT_EQ(got.outcomes[1].top, "please");
  // The unreachable target gets no rank at all, not a large one.
  EXPECT_FALSE(got.outcomes[2].rank);
  EXPECT_EQ(got.outcomes[3].rank, 0u);  // compared without letter case
  EXPECT_EQ(got.metrics.n, 4u);
  // Three of four items rank their canonical word first, so 3 / 4 = 0.75; top5 matches because the
  // fourth item has no rank anywhere.
  EXPECT_DOUBLE_EQ(got.metrics.top1, 0.75);
  EXPECT_DOUBLE_EQ(got.metrics.top5, 0.75);

  // Count the confident replacements independently: a top differing from the form as stored.
  int autos = 0, correct = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ItemOutcome& o = got.outcomes[i];
    // A replacement counts as automatic when its top differs byte for byte from the observed text
    // and reaches kAutoThreshold; it is correct when the canonical word ranks first.
    if (o.top != items[i].observed && o.top_probability >= kAutoThreshold) {
      ++autos;
      correct += o.rank == 0u;
    }
  }
  // The alias is confident enough, so at least one replacement exists and precision is defined.
  EXPECT_GE(got.outcomes[1].top_probability, kAutoThreshold);
  // Coverage divides by all n items; precision divides only by the automatic replacements.
  EXPECT_DOUBLE_EQ(got.metrics.auto_coverage, autos / 4.0);
  ASSERT_TRUE(got.metrics.auto_precision);
  EXPECT_DOUBLE_EQ(*got.metrics.auto_precision, static_cast<double>(correct) / autos);
}

TEST(evaluate_engine, unknown_context_words_are_dropped_sentence_marks_kept) {
  engine::Engine e = testing::small_engine();
  Evaluation bare = evaluate_engine(e, {item("tht", "that")});
  // Context words missing from the vocabulary are dropped, so the outcome matches the item without
  // context exactly.
  Evaluation unknown = evaluate_engine(e, {item("tht", "that", "zzqx", "qxzz")});
  EXPECT_EQ(unknown.outcomes[0].top, bare.outcomes[0].top);
  EXPECT_EQ(unknown.outcomes[0].top_probability, bare.outcomes[0].top_probability);
  // The sentence marks are accepted as context and the item is still scored.
  Evaluation marks = evaluate_engine(e, {item("tht", "that", "<s>", "</s>")});
  EXPECT_EQ(marks.metrics.n, 1u);
}

TEST(evaluate_engine, an_item_with_no_texts_ranks_the_empty_keep_first) {
  // The small vocabulary holds "a", a single deletion away from the empty form.
  engine::Engine e = testing::small_engine();
  // Keeping the empty form outranks inserting "a", with a probability of exactly 1.0.
  Evaluation got = evaluate_engine(e, {item("", "")});
  ASSERT_EQ(got.outcomes.size(), 1u);
  EXPECT_EQ(got.outcomes[0].rank, 0u);
  EXPECT_EQ(got.outcomes[0].top, "");
  EXPECT_EQ(got.outcomes[0].top_probability, 1.0);
  EXPECT_DOUBLE_EQ(got.metrics.top1, 1.0);
}

TEST(round_to_thousandths, rounds_halves_away_from_zero) {
  EXPECT_EQ(round_to_thousandths(0.12345), 0.123);
  // 0.9995 rounds up to 1.0, and 0.0625, an exact half at the third place, goes to 0.063.
  EXPECT_EQ(round_to_thousandths(0.9995), 1.0);
  EXPECT_EQ(round_to_thousandths(0.0625), 0.063);
  EXPECT_EQ(round_to_thousandths(0.0), 0.0);
}

TEST(heldout_rows, give_one_based_ranks_and_the_rounded_personal_confidence) {
  std::vector<BenchItem> heldout = {item("tht", "that"), item("xq", "quite")};
  // Outcomes hold rank, top and top_probability; ranks are zero-based and empty when the canonical
  // word was not found.
  std::vector<ItemOutcome> baseline = {{0u, "that", 0.5}, {std::nullopt, "xq", 0.9}};
  std::vector<ItemOutcome> personal = {{11u, "thy", 0.12345}, {1u, "quit", 0.9995}};
  std::vector<HeldoutItem> rows = heldout_rows(heldout, baseline, personal);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].observed, "tht");
  EXPECT_EQ(rows[0].expected, "that");
  EXPECT_EQ(rows[0].baseline_top, "that");
  // Rows turn zero-based ranks into one-based ones: 0 becomes 1, 11 becomes 12 and 1 becomes 2.
  EXPECT_EQ(rows[0].baseline_rank, 1u);
  EXPECT_EQ(rows[0].personal_top, "thy");
  EXPECT_EQ(rows[0].personal_rank, 12u);
  // Only the personal confidence is rounded to thousandths: 0.12345 gives 0.123 and 0.9995 gives
  // 1.0.
  EXPECT_EQ(rows[0].personal_confidence, 0.123);
  // An empty rank stays empty in the row.
  EXPECT_FALSE(rows[1].baseline_rank);
  EXPECT_EQ(rows[1].personal_rank, 2u);
  EXPECT_EQ(rows[1].personal_confidence, 1.0);
}

}  // namespace
}  // namespace torv::drel::bench
