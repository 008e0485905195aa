#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "drel/engine/candidates/candidate_screen.h"
#include "drel/engine/distance/distance.h"
#include "drel/engine/distance/observed_word.h"

namespace torv::drel::engine {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Returns words over few letters (so doubles, swaps and vowels are common) plus a byte or
// two outside a-z now and then.
std::vector<std::string> random_words(std::size_t count, std::uint32_t seed) {
  std::mt19937 rng(seed);
  const std::string alphabet = "aeotsnrcklpq'-";
  std::vector<std::string> words;
  for (std::size_t i = 0; i < count; ++i) {
    std::string w(rng() % 12, ' ');
    for (char& c : w) c = alphabet[rng() % (rng() % 8 == 0 ? alphabet.size() : 10)];
    words.push_back(w);
  }
  return words;
}

std::vector<CostFactors> factor_sets() {
  std::vector<CostFactors> sets(1);  // base costs
  sets.push_back({{EditOp::Transposition, 0.1}, {EditOp::RepeatInsertion, 0.05}});
  sets.push_back({{EditOp::Insertion, kInf}, {EditOp::Deletion, 3.0}});
  sets.push_back({{EditOp::Substitution, -1.0}});
  sets.push_back({{EditOp::VowelSub, kNaN}});
  sets.push_back({{EditOp::DoubleReduction, 0.0}, {EditOp::VowelDeletion, 0.0}});
  return sets;
}

// Prints NaN as itself, so two NaN costs compare equal.
std::string show(const std::optional<double>& cost) {
  if (!cost) return "none";
  return std::isnan(*cost) ? "nan" : std::to_string(*cost);
}

// Returns the full table's cost when it lies within `bound` (as a NaN does), else none:
// what every bounded form must give.
std::optional<double> within(const std::string& word, const std::string& token,
                             const OpCosts& costs, double bound) {
  auto full = weighted_distance(word, token, costs, kInf, Trace::WithEdits);
  if (full->cost > bound) return std::nullopt;
  return full->cost;
}

// The general and the prepared bounded distance both give the full cost within the
// bound, and none beyond it, whatever the costs (negative, infinite, NaN).
TEST(observed_word, bounded_gives_the_full_cost_within_the_bound) {
  const std::vector<std::string> words = random_words(120, 7);
  std::vector<std::string> tokens = random_words(25, 11);
  tokens.push_back(std::string(70, 'a') + "b");  // beyond the 64-bit position masks
  tokens.push_back("");
  for (const CostFactors& factors : factor_sets()) {
    const OpCosts costs = OpCosts::from(&factors);
    for (const std::string& token : tokens) {
      const ObservedWord observed(token, costs);
      for (double bound : {-1.0, 0.0, 0.6, 0.9, 1.2, 2.0, 2.6, kInf}) {
        for (const std::string& word : words) {
          const std::string expected = show(within(word, token, costs, bound));
          auto general = weighted_distance(word, token, costs, bound, Trace::CostOnly);
          ASSERT_EQ(show(general ? std::optional<double>(general->cost) : std::nullopt), expected)
              << "general: '" << word << "' against '" << token << "' within " << bound;
          ASSERT_EQ(show(observed.bounded(word, bound)), expected)
              << "prepared: '" << word << "' against '" << token << "' within " << bound;
        }
      }
    }
  }
}

TEST(observed_word, screen_never_rejects_a_word_within_the_bound) {
  const std::vector<std::string> words = random_words(300, 3);
  for (const CostFactors& factors : factor_sets()) {
    const OpCosts costs = OpCosts::from(&factors);
    for (const std::string& token : random_words(30, 5)) {
      for (double bound : {0.9, 1.2, 2.0, 2.6, 4.0}) {  // the bounds of the searches
        CandidateScreen screen(costs, token, bound);
        for (const std::string& word : words) {
          // A NaN cost lies within no bound in any sense the screen could keep.
          auto d = within(word, token, costs, bound);
          if (!d || std::isnan(*d)) continue;
          EXPECT_FALSE(screen.length_beyond(word.size()) || screen.beyond(word))
              << "'" << word << "' against '" << token << "' within " << bound;
        }
      }
    }
  }
}

}  // namespace
}  // namespace torv::drel::engine
