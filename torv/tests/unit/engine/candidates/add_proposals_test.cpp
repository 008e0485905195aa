#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drel/engine/candidates/candidates.h"
#include "drel/engine/engine.h"
#include "drel/engine/language/vocab.h"

namespace torv::drel::engine {
namespace {

Engine engine_with(bool context) {
  Vocab vocab;
  for (const auto& [word, freq] : std::vector<std::pair<std::string, std::uint64_t>>{
           {"the", 90}, {"cat", 50}, {"cart", 0}, {"cast", 7}, {"coat", 12}}) {
    add_word(vocab, word, freq);
  }
  if (context) {
    ContextModel model;
    model.counts = {0, 0, 10, 5, 2};
    model.ids = {{"<s>", 0}, {"</s>", 1}, {"the", 2}, {"cat", 3}, {"coat", 4}};
    model.pairs.set(2, 3, 4);
    model.pairs.set(4, 1, 1);
    model.total = 17.0;
    vocab.context = std::move(model);
  }
  return build_engine(std::move(vocab), new_profile("test"), std::nullopt);
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Adding proposals all together leaves the set exactly as adding them one at a time does:
// the same scores to the bit, costs and sources, with repeats merged, words known and
// unknown, of frequency 0, and words that an earlier source already proposed.
TEST(add_proposals, match_one_at_a_time) {
  for (bool context : {false, true}) {
    const Engine engine = engine_with(context);
    for (const auto& [prev, next] :
         std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>{
             {std::nullopt, std::nullopt}, {"the", "</s>"}, {"<s>", std::nullopt}}) {
      SCOPED_TRACE(context ? "context" : "bigrams");
      const CandidateQuery query = make_candidate_query(engine, "caat", prev, next);
      // Ids as the neighbour search knows them; "zzat" is not a word.
      auto id = [&](const char* word) { return word_id(engine.vocab, word); };
      const std::vector<KnownProposal> proposals = {
          {{"cat", 0.3, kViaEditDistance, 0.0}, id("cat")},
          {{"cart", 1.0, kViaEditDistance, 0.0}, id("cart")},
          {{"zzat", 1.2, kViaEditDistance, 0.0}, std::nullopt},
          {{"cat", 0.9, kViaEditDistance, 0.0}, id("cat")},
          {{"coat", 0.7, kViaEditDistance, 0.0}, std::nullopt},
          {{"cast", 1.0, kViaEditDistance, 0.0}, id("cast")}};
      CandidateSet one, all;
      for (CandidateSet* set : {&one, &all}) {
        add_candidate(*set, query, {"cast", 0.5, kViaPersonalAlias, 6.0});
      }
      for (const KnownProposal& p : proposals) add_candidate(one, query, p.proposal);
      add_proposals(all, query, proposals);
      ASSERT_EQ(one.size(), all.size());
      for (const auto& [word, c] : one) {
        const Candidate& d = all.at(word);
        EXPECT_EQ(d.word, c.word);
        EXPECT_TRUE(same_bits(d.score, c.score)) << word << ": " << d.score << " vs " << c.score;
        EXPECT_EQ(d.cost, c.cost) << word;
        EXPECT_EQ(d.via, c.via) << word;
        EXPECT_EQ(d.probability, 0.0);
      }
    }
  }
}

}  // namespace
}  // namespace torv::drel::engine
