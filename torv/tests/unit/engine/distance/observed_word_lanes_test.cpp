#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "drel/engine/distance/distance.h"
#include "drel/engine/distance/observed_word.h"

namespace torv::drel::engine {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Returns words of `length` bytes over few letters, so that doubles, swaps and vowels are
// common; `odd` adds a byte outside a-z now and then.
std::vector<std::string> words_of(std::size_t length, std::size_t count, std::uint32_t seed,
                                  bool odd) {
  std::mt19937 rng(seed);
  const std::string alphabet = odd ? "aeotsnrck'" : "aeotsnrckl";
  std::vector<std::string> words;
  for (std::size_t i = 0; i < count; ++i) {
    std::string w(length, ' ');
    for (char& c : w) c = alphabet[rng() % (odd && rng() % 6 == 0 ? alphabet.size() : 9)];
    words.push_back(w);
  }
  return words;
}

std::string show(const std::optional<double>& cost) {
  if (!cost) return "none";
  return std::isnan(*cost) ? "nan" : std::to_string(*cost);
}

// Equal bit for bit, NaN for NaN, or both none.
bool same(const std::optional<double>& a, const std::optional<double>& b) {
  if (!a || !b) return !a && !b;
  if (std::isnan(*a) || std::isnan(*b)) return std::isnan(*a) && std::isnan(*b);
  return std::memcmp(&*a, &*b, sizeof(double)) == 0;
}

// Returns the full table's cost when it lies within `bound` (as a NaN does), else none.
std::optional<double> within(std::string_view word, const std::string& token, const OpCosts& costs,
                             double bound) {
  auto full = weighted_distance(word, token, costs, kInf, Trace::WithEdits);
  if (full->cost > bound) return std::nullopt;
  return full->cost;
}

// Four candidates at a time give, bit for bit, the full cost within the bound and none
// beyond it, whatever the costs (negative, infinite, NaN) and bound, including a row that
// a transposition jumps ("ab" against "ba").
TEST(observed_word_lanes, four_at_a_time_give_the_full_cost_within_the_bound) {
  const std::vector<CostFactors> factor_sets = {
      {},
      {{EditOp::Transposition, 0.1}, {EditOp::RepeatInsertion, 0.05}},
      {{EditOp::Insertion, kInf}, {EditOp::Deletion, 3.0}},
      {{EditOp::Substitution, -1.0}},
      {{EditOp::VowelSub, kNaN}},
  };
  std::vector<std::string> tokens = words_of(5, 6, 1, false);
  for (const std::string& t : words_of(8, 6, 2, true)) tokens.push_back(t);
  tokens.push_back("ba");
  tokens.push_back("");
  for (const CostFactors& factors : factor_sets) {
    const OpCosts costs = OpCosts::from(&factors);
    for (const std::string& token : tokens) {
      const ObservedWord observed(token, costs);
      for (std::size_t length : {0, 1, 2, 4, 7, 9}) {
        std::vector<std::string> words = words_of(length, 24, 7 + length, length == 7);
        if (length == 2) words[1] = "ab";
        for (double bound : {-1.0, 0.0, 0.3, 0.9, 1.2, 2.6, kInf}) {
          for (std::size_t at = 0; at + 4 <= words.size(); at += 4) {
            const std::string_view four[4] = {words[at], words[at + 1], words[at + 2],
                                              words[at + 3]};
            std::optional<double> got[4];
            observed.bounded4(four, bound, got);
            for (int l = 0; l < 4; ++l) {
              const auto want = within(four[l], token, costs, bound);
              ASSERT_TRUE(same(got[l], want))
                  << "'" << four[l] << "' against '" << token << "' within " << bound << ": "
                  << show(got[l]) << " vs " << show(want);
            }
          }
        }
      }
    }
  }
}

// Eight and sixteen at a time (one or two AVX-512 vectors, or AVX2 groups) likewise.
TEST(observed_word_lanes, eight_or_sixteen_at_a_time_give_the_full_cost_within_the_bound) {
  const std::vector<CostFactors> factor_sets = {
      {},
      {{EditOp::Transposition, 0.1}, {EditOp::RepeatInsertion, 0.05}},
      {{EditOp::Insertion, kInf}, {EditOp::Deletion, 3.0}},
      {{EditOp::Substitution, -1.0}},
      {{EditOp::DoubleReduction, 0.0}, {EditOp::KeyboardSub, 0.0}},
      {{EditOp::VowelSub, kNaN}},
  };
  std::vector<std::string> tokens = words_of(5, 6, 3, false);
  for (const std::string& t : words_of(8, 6, 4, true)) tokens.push_back(t);
  for (const char* t : {"ba", "", "zyxwvutsrqponmlkjihgfedcba", "qqzz"}) tokens.push_back(t);
  for (const CostFactors& factors : factor_sets) {
    const OpCosts costs = OpCosts::from(&factors);
    for (const std::string& token : tokens) {
      const ObservedWord observed(token, costs);
      for (std::size_t length : {0, 1, 2, 4, 7, 9, 12}) {
        std::vector<std::string> words = words_of(length, 48, 9 + length, length == 7);
        if (length == 2) words[3] = "ab";
        // Letters from both ends of the alphabet, on either side of the sixteenth.
        if (length == 4) words[5] = "zpqy", words[6] = "mnop", words[7] = "abyz";
        for (double bound : {-1.0, 0.0, 0.3, 0.9, 1.2, 2.6, kInf}) {
          for (std::size_t at = 0; at + 8 <= words.size(); at += 8) {
            std::string_view eight[8];
            for (int l = 0; l < 8; ++l) eight[l] = words[at + l];
            std::optional<double> got[8];
            observed.bounded8(eight, bound, got);
            for (int l = 0; l < 8; ++l) {
              const auto want = within(eight[l], token, costs, bound);
              ASSERT_TRUE(same(got[l], want))
                  << "'" << eight[l] << "' against '" << token << "' within " << bound << ": "
                  << show(got[l]) << " vs " << show(want);
            }
          }
          for (std::size_t at = 0; at + 16 <= words.size(); at += 16) {
            std::string_view sixteen[16];
            for (int l = 0; l < 16; ++l) sixteen[l] = words[at + l];
            std::optional<double> got[16];
            observed.bounded16(sixteen, bound, got);
            for (int l = 0; l < 16; ++l) {
              ASSERT_TRUE(same(got[l], within(sixteen[l], token, costs, bound)))
                  << "'" << sixteen[l] << "' against '" << token << "' within " << bound;
            }
          }
        }
      }
    }
  }
}

// Candidates of different lengths take one table each.
TEST(observed_word_lanes, mixed_lengths_still_agree) {
  const ObservedWord observed("recieve", OpCosts::from(nullptr));
  const std::string_view four[4] = {"receive", "relieve", "recede", "receiver"};
  std::optional<double> got[4];
  observed.bounded4(four, 2.0, got);
  for (int l = 0; l < 4; ++l) EXPECT_EQ(show(got[l]), show(observed.bounded(four[l], 2.0)));
}

}  // namespace
}  // namespace torv::drel::engine
