// Candidate search finds the neighbours whose cheap path leaves a whole row of the distance
// table above the bound: a swap of two letters, or the candidate's first bytes deleted.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "drel/engine/candidates/candidates.h"
#include "drel/engine/engine.h"

namespace torv::drel::engine {
namespace {

bool proposed_by(const std::vector<Candidate>& list, const std::string& word, std::string_view via,
                 double cost) {
  auto c =
      std::find_if(list.begin(), list.end(), [&](const Candidate& x) { return x.word == word; });
  if (c == list.end() || c->via.front() != via) return false;
  EXPECT_NEAR(c->cost, cost, 1e-12) << word;
  return true;
}

TEST(row_jump, every_source_finds_the_neighbours_past_a_row_above_the_bound) {
  Vocab vocab;
  for (const auto& [word, count] : std::vector<std::pair<const char*, std::uint64_t>>{
           {"form", 500}, {"from", 900}, {"on", 800}, {"no", 700}, {"alter", 40}, {"altar", 0}}) {
    add_word(vocab, word, count);
  }
  vocab.context = ContextModel{};  // frequent tokens meet their real-word rivals
  Engine engine = build_engine(std::move(vocab), new_profile("tester"), std::nullopt);
  // Dear insertions and substitutions, as a profile learns them: every cell of row 1 of
  // "alter" against "ltr" (and "altar" against "ltar") but D[1][0] lies above the bound.
  engine.cost_factors = {{EditOp::Insertion, 1.5}, {EditOp::Substitution, 1.5}};
  struct Case {
    const char *token, *word;
    std::string_view via;
    double cost;
  } cases[] = {
      {"form", "from", kViaRealWord, 0.6},       // a swap inside, bound 0.9
      {"no", "on", kViaRealWord, 0.6},           // the whole word swapped
      {"ltr", "alter", kViaEditDistance, 1.2},   // column 0, from the index
      {"ltar", "altar", kViaEditDistance, 0.6},  // column 0, from the length lists
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.token) + " -> " + c.word);
    auto list = generate_candidates(engine, c.token, std::nullopt, std::nullopt);
    EXPECT_TRUE(proposed_by(list, c.word, c.via, c.cost));
  }
}

}  // namespace
}  // namespace torv::drel::engine
