/*
 * Checks that write_analysis, streaming an Analysis into a PrettyStream, gives exactly the bytes
 * that write_pretty gives for the analysis_value tree. Both are checked with and without an
 * elapsed_ms member. One helper produces each text, and the streamed one checks that flush reports
 * success. A stream already in a failed state must make flush report false.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "common/json/writer.h"
#include "drel/engine/analysis/result_json.h"

namespace torv::drel::engine {
namespace {

// Returns the streamed text of `a`.
std::string streamed(const Analysis& a, std::optional<std::uint64_t> elapsed_ms) {
  std::ostringstream out;
  json::PrettyStream stream(out);
  write_analysis(stream, a, elapsed_ms);
  // Checking the flush result makes a write failure fail the test, not just yield different text.
  EXPECT_TRUE(stream.flush());
  return out.str();
}

// Returns the text the value tree gives for `a`.
std::string from_tree(const Analysis& a, std::optional<std::uint64_t> elapsed_ms) {
  json::Value v = analysis_value(a);
  // elapsed_ms joins the tree only when given, mirroring the streamed writer's optional argument.
  if (elapsed_ms) v["elapsed_ms"] = *elapsed_ms;
  return json::write_pretty(v);
}

// end is start plus the byte length of observed, and output repeats observed.
TokenResult token(std::string observed, std::size_t start, std::vector<Candidate> candidates) {
  TokenResult t;
  t.observed = observed;
  t.start = start;
  t.end = start + observed.size();
  t.output = observed;
  t.action = Action::Suggested;
  t.confidence = 0.25;
  t.verification = "predicted";
  t.candidates = std::move(candidates);
  return t;
}

TEST(streamed_analysis, gives_the_bytes_of_the_value_tree) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Candidate full{"the",
                 1.5,
                 0.875,
                 0.5,
                 {EditOp::Transposition, EditOp::Deletion},
                 {"edit_distance", "skeleton"}};
  // The quote, backslash, newline and control byte test escaping. The tiny negative score, NaN
  // probability and 1e20 cost test number formatting and null.
  Candidate bare{"t\"e\\h\n\x01", -1e-7, nan, 1e20, {}, {}};
  Analysis empty;
  Analysis one;
  one.engine = "drel-0.4.0";
  one.profile_id = "default";
  one.original_input = "teh";
  one.normalised_input = "teh";
  one.tokens = {token("teh", 0, {full, bare})};
  Analysis many = one;
  many.profile_version = 7;
  many.profile_updated = true;
  // An empty ambiguity string must also be written identically.
  many.ambiguities = {"'teh': the (0.88)", ""};
  // 3000 extra tokens make the output large, alongside the empty and one-token analyses.
  for (std::size_t i = 0; i < 3000; ++i) many.tokens.push_back(token("wrod", 4 + i * 5, {full}));
  many.tokens.push_back(token("x", 20000, {}));
  for (const Analysis* a : {&empty, &one, &many}) {
    for (std::optional<std::uint64_t> elapsed :
         {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(42)}) {
      EXPECT_EQ(streamed(*a, elapsed), from_tree(*a, elapsed));
    }
  }
}

TEST(streamed_analysis, a_stream_that_fails_gives_false) {
  std::ostringstream out;
  // Setting badbit before writing makes every write fail, so flush must return false.
  out.setstate(std::ios::badbit);
  json::PrettyStream stream(out);
  write_analysis(stream, Analysis{}, std::nullopt);
  EXPECT_FALSE(stream.flush());
}

}  // namespace
}  // namespace torv::drel::engine
