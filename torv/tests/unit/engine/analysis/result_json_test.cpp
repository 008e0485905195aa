/*
 * Tests that analysis records become JSON through result_json, comparing the written text with
 * exact expected strings. One test fills an Analysis with two tokens and checks the pretty output
 * byte for byte. It also checks that serialize_tokens matches the "tokens" member, and that an
 * empty Analysis still gives empty arrays and an unsigned profile_version. Other tests check that
 * non-finite doubles become null and that brief candidates round to three decimals. The last ones
 * cover how op-keyed maps and cost factors print, and the names written for actions, operations,
 * sources and trust.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/json/writer.h"
#include "drel/engine/analysis/result_json.h"

namespace torv::drel::engine {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Moves the strings and vectors into a new Candidate so each test can build one in a single call.
Candidate make_candidate(std::string word, double score, double probability, double cost,
                         std::vector<EditOp> ops, std::vector<std::string> via) {
  Candidate c;
  c.word = std::move(word);
  c.score = score;
  c.probability = probability;
  c.cost = cost;
  c.ops = std::move(ops);
  c.via = std::move(via);
  return c;
}

TEST(result_json, analysis_object_in_key_order) {
  Analysis a;
  a.engine = "drel-0.4.0";
  a.profile_id = "default";
  a.profile_version = 3;
  // The embedded quotes check that the writer escapes them as \" in the output.
  a.original_input = "ty vm wat \"x\"";
  a.normalised_input = "thank you what \"x\"";
  TokenResult pair;
  pair.observed = "ty vm";
  pair.start = 0;
  pair.end = 5;
  pair.output = "thank you";
  pair.action = Action::AutoCorrected;
  pair.confidence = 1.0;
  pair.verification = "personal_alias";
  TokenResult word;
  word.observed = "wat";
  word.start = 6;
  word.end = 9;
  word.output = "what";
  word.action = Action::Normalised;
  word.confidence = 0.9;
  word.verification = "predicted";
  word.candidates = {make_candidate("what", 2.5, 0.9, 0.5, {EditOp::Deletion},
                                    {"personal_alias", "edit_distance"}),
                     make_candidate("wat", -4.5, 0.1, 0.0, {}, {"keep"})};
  a.tokens = {pair, word};
  a.ambiguities = {"'wat': what (0.90)"};

  // Members come out sorted by key bytes, not in the order they were assigned. profile_updated
  // prints false though the test never sets it, and a token with no candidates gives "[]".
  // Confidences print with a decimal point (1.0), while start and end print as integers.
  EXPECT_EQ(json::write_pretty(analysis_value(a)), R"json({
  "ambiguities": [
    "'wat': what (0.90)"
  ],
  "engine": "drel-0.4.0",
  "normalised_input": "thank you what \"x\"",
  "original_input": "ty vm wat \"x\"",
  "profile_id": "default",
  "profile_updated": false,
  "profile_version": 3,
  "tokens": [
    {
      "action": "auto_corrected",
      "candidates": [],
      "confidence": 1.0,
      "end": 5,
      "observed": "ty vm",
      "output": "thank you",
      "start": 0,
      "verification": "personal_alias"
    },
    {
      "action": "normalised",
      "candidates": [
        {
          "cost": 0.5,
          "ops": [
            "deletion"
          ],
          "probability": 0.9,
          "score": 2.5,
          "via": [
            "personal_alias",
            "edit_distance"
          ],
          "word": "what"
        },
        {
          "cost": 0.0,
          "ops": [],
          "probability": 0.1,
          "score": -4.5,
          "via": [
            "keep"
          ],
          "word": "wat"
        }
      ],
      "confidence": 0.9,
      "end": 9,
      "observed": "wat",
      "output": "what",
      "start": 6,
      "verification": "predicted"
    }
  ]
})json");
  // Serialising the tokens alone must give the same value as the tokens member of the whole
  // analysis.
  EXPECT_EQ(serialize_tokens(a.tokens), analysis_value(a)["tokens"]);

  Analysis empty;
  const json::Value v = analysis_value(empty);
  EXPECT_EQ(json::write_compact(v["tokens"]), "[]");
  EXPECT_EQ(json::write_compact(v["ambiguities"]), "[]");
  // Even left at its default, profile_version must be stored as an unsigned number rather than a
  // float.
  EXPECT_TRUE(v["profile_version"].is_number_unsigned());
}

TEST(result_json, numbers_that_are_not_finite_become_null) {
  // Score, probability and cost get negative infinity, NaN and positive infinity, so each kind of
  // non-finite value is checked to print as null.
  const Candidate c = make_candidate("x", -kInf, std::nan(""), kInf, {}, {"keep"});
  EXPECT_EQ(json::write_compact(candidate_value(c)),
            R"({"cost":null,"ops":[],"probability":null,"score":null,"via":["keep"],"word":"x"})");
  // The brief form is the same object without the ops member.
  EXPECT_EQ(json::write_compact(brief_candidate_value(c)),
            R"({"cost":null,"probability":null,"score":null,"via":["keep"],"word":"x"})");
  TokenResult t;
  t.confidence = std::nan("");
  EXPECT_TRUE(token_value(t)["confidence"].is_null());
  // Negative zero is finite, so it stays a float instead of becoming null.
  EXPECT_TRUE(double_value(-0.0).is_number_float());
}

TEST(result_json, brief_candidates_round_to_three_decimals) {
  // Each case pairs an input with its compact output: 0.0005 gives 0.001, -1.23456 gives -1.235,
  // -0.0004 keeps its sign as -0.0, and 0.99951 gives 1.0, still written as a float.
  struct Case {
    double x;
    const char* want;
  } cases[] =
      {
          {0.1234, "0.123"},    {0.0005, "0.001"}, {-0.0004, "-0.0"},
          {0.99951, "1.0"},     {0.0004, "0.0"},   {-4.5, "-4.5"},
          {-1.23456, "-1.235"}, {2.0, "2.0"},      {1e306, "null"},  // the product overflows
      };
  for (const Case& c : cases) {
    // Tags any failure with the input value.
    SCOPED_TRACE(c.x);
    EXPECT_EQ(json::write_compact(rounded_value(c.x)), c.want);
  }
  // Brief candidates round each number: score 1.23456 becomes 1.235, probability 0.99951 becomes
  // 1.0 and cost 0.0004 becomes 0.0.
  const Candidate c = make_candidate("form", 1.23456, 0.99951, 0.0004, {EditOp::VowelSub},
                                     {"edit_distance", "skeleton"});
  EXPECT_EQ(json::write_compact(brief_candidate_value(c)),
            R"({"cost":0.0,"probability":1.0,"score":1.235,"via":["edit_distance","skeleton"],)"
            R"("word":"form"})");
}

TEST(result_json, operation_maps_print_in_byte_order_of_names) {
  // Output is sorted by operation name, not by the order given, so deletion precedes transposition
  // whichever comes first.
  EXPECT_EQ(
      json::write_compact(op_counts_value({{EditOp::Transposition, 2}, {EditOp::Deletion, 1}})),
      R"({"deletion":1,"transposition":2})");
  EXPECT_EQ(
      json::write_compact(op_counts_value({{EditOp::VowelSub, 4}, {EditOp::DoubleReduction, 9}})),
      R"({"double_reduction":9,"vowel_sub":4})");
  EXPECT_EQ(json::write_compact(op_counts_value({})), "{}");

  // Every operation's factor is written, ten here, and each untouched default prints 1.0. The
  // changed factor shows 0.5 and the NaN one shows null.
  CostFactors factors = default_cost_factors();
  factors[EditOp::VowelDeletion] = 0.5;
  factors[EditOp::Insertion] = std::nan("");
  EXPECT_EQ(json::write_compact(cost_factors_value(factors)),
            R"({"deletion":1.0,"double_reduction":1.0,"insertion":null,"keyboard_sub":1.0,)"
            R"("phonetic_sub":1.0,"repeat_insertion":1.0,"substitution":1.0,)"
            R"("transposition":1.0,"vowel_deletion":0.5,"vowel_sub":1.0})");
}

TEST(result_json, lists_and_names) {
  // Lists keep their order and their repeats.
  EXPECT_EQ(json::write_compact(edit_ops_value(
                {EditOp::VowelDeletion, EditOp::VowelDeletion, EditOp::RepeatInsertion})),
            R"(["vowel_deletion","vowel_deletion","repeat_insertion"])");
  EXPECT_EQ(json::write_compact(edit_ops_value({})), "[]");
  // Source names keep their order and case as given.
  EXPECT_EQ(json::write_compact(sources_value({"skeleton", "Edit"})), R"(["skeleton","Edit"])");
  // false maps to explicit_correction and true to user_confirmed.
  EXPECT_EQ(json::write_compact(trust_value(false)), R"("explicit_correction")");
  EXPECT_EQ(json::write_compact(trust_value(true)), R"("user_confirmed")");
  EXPECT_EQ(json::write_compact(serialize_profile_updated(false)), "false");

  // Each action has a snake_case name for JSON and a CamelCase debug name.
  struct Case {
    Action action;
    const char *name, *debug;
  } cases[] = {
      {Action::AutoCorrected, "auto_corrected", "AutoCorrected"},
      {Action::Normalised, "normalised", "Normalised"},
      {Action::Suggested, "suggested", "Suggested"},
      {Action::Kept, "kept", "Kept"},
      {Action::Protected, "protected", "Protected"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(action_name(c.action), c.name);
    EXPECT_EQ(action_debug_name(c.action), c.debug);
  }

  // Written straight from the records, op-keyed members keep the operations' own order.
  json::OrderedValue counts = json::OrderedValue::object();
  for (EditOp op : {EditOp::VowelSub, EditOp::Deletion, EditOp::Transposition}) {
    counts[write_op_key(op)] = 1;
  }
  EXPECT_EQ(json::write_compact(counts), R"({"vowel_sub":1,"deletion":1,"transposition":1})");
}

}  // namespace
}  // namespace torv::drel::engine
