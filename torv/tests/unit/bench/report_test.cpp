// The report file's text in field order and the summary's metric values.

#include "drel/bench/report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/json/writer.h"

namespace torv::drel::bench {
namespace {

using engine::EditOp;

// Fills the report so that it holds an empty optional, a NaN, two map entries given out of key
// order, and non-ASCII text.
BenchReport filled_report() {
  BenchReport r;
  r.engine = "drel-0.4.0";
  r.vocabulary_size = 12;
  r.learning_pairs = 3;
  // The counts are listed transposition first, yet the expected JSON below prints "deletion"
  // before "transposition".
  r.learned_op_counts = {{EditOp::Transposition, 2}, {EditOp::Deletion, 5}};
  // The factors are derived from the counts. The test checks only that every operation name
  // appears, in edit_op_names order, and does not check the factor values.
  r.learned_cost_factors = engine::cost_factors_from_counts(r.learned_op_counts);
  r.real_heldout_baseline = Metrics{2, 0.5, 1.0, std::nullopt, 0.0};
  r.real_heldout_personal =
      Metrics{2, 1.0 / 3.0, 1.0, 0.5, std::numeric_limits<double>::quiet_NaN()};
  r.real_heldout_items = {HeldoutItem{"tht", "that", "the", std::nullopt, "that", 1u, 0.123}};
  r.false_correction.examples = {"pls \u2192 please (0.91)"};
  r.false_correction.rate = 0.25;
  r.confusion_noise.confusion_words = {"dose"};
  // The two synthetic entries are inserted in one order and printed in the other, "person-like…"
  // before "uniform…".
  r.synthetic["uniform noise: personal"] = Metrics{};
  r.synthetic["person-like noise: baseline (n=0, skipped 0)"] = Metrics{};
  r.excluded_pairs = {"gonna \u2192 going to (multi-word or unclear target; not word-level)"};
  return r;
}

TEST(bench_report_json, writes_the_members_in_field_order) {
  // The check runs in three parts: the head is compared exactly up to "learned_cost_factors", the
  // ten operation names are checked for presence and order, and the tail is compared exactly from
  // "real_heldout_baseline".
  auto text = bench_report_json(filled_report());
  ASSERT_TRUE(text);
  const char* want = R"({
  "engine": "drel-0.4.0",
  "vocabulary_size": 12,
  "learning_pairs": 3,
  "learned_op_counts": {
    "deletion": 5,
    "transposition": 2
  },
  "learned_cost_factors": {)";
  ASSERT_EQ(text->substr(0, std::string(want).size()), want);
  std::string rest = text->substr(std::string(want).size());
  // All ten operations, in operation order.
  std::size_t last = 0;
  // Each name must be found after the previous one, which proves the order without fixing the
  // factor values.
  for (std::string_view name : engine::edit_op_names()) {
    std::size_t at = rest.find("\"" + std::string(name) + "\": ");
    ASSERT_NE(at, std::string::npos) << name;
    EXPECT_GT(at, last);
    last = at;
  }
  // Inside the report, metric objects keep field order (n, top1, top5, auto_precision,
  // auto_coverage), while metrics_value sorts its keys. real_learning_set_personal was never set,
  // so its defaults appear. The report-level members keep their declared order, not alphabetical
  // order.
  const char* tail = R"J(  "real_heldout_baseline": {
    "n": 2,
    "top1": 0.5,
    "top5": 1.0,
    "auto_precision": null,
    "auto_coverage": 0.0
  },
  "real_heldout_personal": {
    "n": 2,
    "top1": 0.3333333333333333,
    "top5": 1.0,
    "auto_precision": 0.5,
    "auto_coverage": null
  },
  "real_heldout_items": [
    {
      "observed": "tht",
      "expected": "that",
      "baseline_top": "the",
      "baseline_rank": null,
      "personal_top": "that",
      "personal_rank": 1,
      "personal_confidence": 0.123
    }
  ],
  "real_learning_set_personal": {
    "n": 0,
    "top1": 0.0,
    "top5": 0.0,
    "auto_precision": null,
    "auto_coverage": 0.0
  },
  "false_correction": {
    "holdout_changed": 0,
    "holdout_words": 0,
    "lines": 0,
    "words": 0,
    "changed": 0,
    "rate": 0.25,
    "examples": [
      "pls → please (0.91)"
    ]
  },
  "confusion_noise": {
    "confusion_words": [
      "dose"
    ],
    "lines": 0,
    "occurrences": 0,
    "flagged": 0,
    "changed": 0,
    "examples": []
  },
  "synthetic": {
    "person-like noise: baseline (n=0, skipped 0)": {
      "n": 0,
      "top1": 0.0,
      "top5": 0.0,
      "auto_precision": null,
      "auto_coverage": 0.0
    },
    "uniform noise: personal": {
      "n": 0,
      "top1": 0.0,
      "top5": 0.0,
      "auto_precision": null,
      "auto_coverage": 0.0
    }
  },
  "excluded_pairs": [
    "gonna → going to (multi-word or unclear target; not word-level)"
  ]
})J";
  std::size_t at = text->find("  \"real_heldout_baseline\"");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(text->substr(at), tail);
}

TEST(bench_report_json, empty_report_has_every_member) {
  // A default report must still write every member, with empty strings, objects and arrays in
  // place of missing data.
  auto text = bench_report_json(BenchReport{});
  ASSERT_TRUE(text);
  for (const char* member :
       {"\"engine\": \"\"", "\"learned_op_counts\": {}", "\"learned_cost_factors\": {}",
        "\"real_heldout_items\": []", "\"synthetic\": {}", "\"excluded_pairs\": []"}) {
    EXPECT_NE(text->find(member), std::string::npos) << member;
  }
  // The body ends at its closing brace, and report_body_with_newline adds exactly one newline
  // after it.
  EXPECT_EQ(report_body_with_newline(*text), *text + "\n");
  EXPECT_EQ(text->back(), '}');
}

TEST(metrics_value, prints_sorted_with_null_for_missing_or_not_finite) {
  // The missing auto_precision and the infinite auto_coverage both become null, and the keys come
  // out in alphabetical order.
  Metrics m{4, 0.25, 0.5, std::nullopt, std::numeric_limits<double>::infinity()};
  EXPECT_EQ(json::write_pretty(metrics_value(m)), R"({
  "auto_coverage": null,
  "auto_precision": null,
  "n": 4,
  "top1": 0.25,
  "top5": 0.5
})");
  // "b" is inserted before "a", but synthetic_value yields "a" first.
  SyntheticMetrics synthetic = {{"b", Metrics{}}, {"a", Metrics{1, 1.0, 1.0, 1.0, 1.0}}};
  json::Value v = synthetic_value(synthetic);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v.begin().key(), "a");
  EXPECT_EQ(v["a"], metrics_value(synthetic["a"]));
}

}  // namespace
}  // namespace torv::drel::bench
