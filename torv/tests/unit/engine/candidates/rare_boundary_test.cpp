// The rare-frequency boundary (30 by default) of the skip rules and the candidate search:
// each rule is checked one below, at, and one above it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drel/engine/analysis/analysis.h"
#include "drel/engine/candidates/candidates.h"
#include "drel/engine/engine.h"

namespace torv::drel::engine {
namespace {

// An engine where "jelly" has frequency `freq` next to a frequent "jolly". Keeping a word
// scores so low that any word that reaches candidate search is corrected and so reported:
// whether "jelly" shows up in the tokens tells whether the skip rules let it through.
Engine boundary_engine(std::uint64_t freq, bool context_model) {
  Vocab vocab;
  for (const auto& [word, count] : std::vector<std::pair<const char*, std::uint64_t>>{
           {"we", 900}, {"met", 500}, {"now", 400}, {"jolly", 1000}}) {
    add_word(vocab, word, count);
  }
  add_word(vocab, "jelly", freq);
  if (context_model) vocab.context = ContextModel{};
  Engine engine = build_engine(std::move(vocab), new_profile("tester"), std::nullopt);
  engine.config.known_keep_base = -50.0;
  engine.config.keep_real_bonus = -50.0;
  return engine;
}

bool reported(const Analysis& analysis, const std::string& observed) {
  return std::any_of(analysis.tokens.begin(), analysis.tokens.end(),
                     [&](const TokenResult& t) { return t.observed == observed; });
}

bool proposed_by(const std::vector<Candidate>& list, const std::string& word,
                 std::string_view via) {
  auto c =
      std::find_if(list.begin(), list.end(), [&](const Candidate& x) { return x.word == word; });
  return c != list.end() && std::find(c->via.begin(), c->via.end(), via) != c->via.end();
}

TEST(rare_boundary, skip_rules) {
  struct Case {
    const char* name;
    const char* word;  // typed between "we met" and "now"
    std::uint64_t freq;
    bool context_model;
    bool analysed;
  } cases[] = {
      // A capitalised word in mid-sentence is a name while it is rare; with a context model
      // the frequent-word rule does not hide the boundary.
      {"name below", "Jelly", 29, true, false},
      {"name at", "Jelly", 30, true, true},
      {"name above", "Jelly", 31, true, true},
      // Without a context model a known word is left alone once it is frequent (at the
      // boundary a search would agree: such a word meets no rival without a context model).
      {"frequent below", "jelly", 29, false, true},
      {"frequent at", "jelly", 30, false, false},
      {"frequent above", "jelly", 31, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Engine engine = boundary_engine(c.freq, c.context_model);
    const Analysis analysis = analyse_text(engine, std::string("we met ") + c.word + " now");
    EXPECT_EQ(reported(analysis, c.word), c.analysed);
  }
}

TEST(rare_boundary, candidate_routes) {
  struct Case {
    const char* name;
    std::uint64_t freq;
    bool frequent;
  } cases[] = {
      {"below", 29, false},
      {"at", 30, true},
      {"above", 31, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Engine engine = boundary_engine(c.freq, true);
    // A frequent token meets only frequent real-word rivals; a rare one its edit-distance
    // neighbours.
    auto token = generate_candidates(engine, "jelly", std::nullopt, std::nullopt);
    EXPECT_EQ(proposed_by(token, "jolly", kViaRealWord), c.frequent);
    EXPECT_EQ(proposed_by(token, "jolly", kViaEditDistance), !c.frequent);
    // A rival of a frequent token must itself be frequent.
    auto rival = generate_candidates(engine, "jolly", std::nullopt, std::nullopt);
    EXPECT_EQ(proposed_by(rival, "jelly", kViaRealWord), c.frequent);
  }
}

}  // namespace
}  // namespace torv::drel::engine
