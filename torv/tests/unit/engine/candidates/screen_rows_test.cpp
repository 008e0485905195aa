#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/builtins.h"
#include "drel/engine/candidates/candidate_screen.h"
#include "drel/engine/distance/distance.h"
#include "drel/engine/language/vocab_tables.h"

namespace torv::drel::engine {
namespace {

// The letter rows of a length list as the block screen reads them.
struct Rows {
  std::size_t blocks = 0;
  std::vector<std::uint64_t> letters;   // 64 rows of `blocks` words
  std::vector<std::uint64_t> distinct;  // 8 rows: bit i of each word's number of bits
};

Rows rows_of(const std::vector<std::string>& words) {
  Rows r;
  r.blocks = (words.size() + 63) / 64;
  r.letters.assign(64 * r.blocks, 0);
  r.distinct.assign(8 * r.blocks, 0);
  for (std::size_t w = 0; w < words.size(); ++w) {
    const std::uint64_t mask = letter_mask(words[w]);
    const std::uint64_t bit = std::uint64_t{1} << (w % 64);
    unsigned count = 0;
    for (unsigned l = 0; l < 64; ++l) {
      if ((mask >> l) & 1) r.letters[l * r.blocks + w / 64] |= bit, ++count;
    }
    for (unsigned i = 0; i < 8; ++i) {
      if ((count >> i) & 1) r.distinct[i * r.blocks + w / 64] |= bit;
    }
  }
  return r;
}

// The block screen may drop only words that share too few bytes with the token; tokens
// with repeated letters weigh each missed letter by its count, so they are the edge.
TEST(screen_rows, blocks_keep_every_word_that_shares_enough) {
  std::mt19937 rng(5);
  const std::string alphabet = "eeaattsnrbx";
  auto word_of = [&](std::size_t length) {
    std::string w(length, ' ');
    for (char& c : w) c = alphabet[rng() % alphabet.size()];
    return w;
  };
  const OpCosts costs = OpCosts::from(nullptr);
  for (std::size_t n : {3, 6, 9, 15, 17}) {
    for (int t = 0; t < 20; ++t) {
      const std::string token = word_of(n);
      for (std::size_t len : {n - 2, n, n + 3}) {
        std::vector<std::string> words;
        for (int k = 0; k < 64 * 8 + 17; ++k) words.push_back(word_of(len));
        const Rows rows = rows_of(words);
        for (double bound : {1.2, 2.6}) {
          CandidateScreen screen(costs, token, bound);
          const std::size_t needed = screen.needed_for(len);
          std::vector<std::uint64_t> keep(rows.blocks);
          for (std::size_t b = 0; b < rows.blocks; ++b) {
            keep[b] =
                screen.keep_by_rows(len, rows.letters.data(), rows.distinct.data(), rows.blocks, b);
          }
          if (cpu_has_avx2()) {
            for (std::size_t b = 0; b + 4 <= rows.blocks; b += 4) {
              std::uint64_t four[4];
              screen.keep_by_rows4(len, rows.letters.data(), rows.distinct.data(), rows.blocks, b,
                                   four);
              for (std::size_t j = 0; j < 4; ++j) ASSERT_EQ(four[j], keep[b + j]);
            }
          }
          if (cpu_has_avx512()) {
            for (std::size_t b = 0; b + 8 <= rows.blocks; b += 8) {
              std::uint64_t eight[8];
              screen.keep_by_rows8(len, rows.letters.data(), rows.distinct.data(), rows.blocks, b,
                                   eight);
              for (std::size_t j = 0; j < 8; ++j) ASSERT_EQ(eight[j], keep[b + j]);
            }
          }
          for (std::size_t w = 0; w < words.size(); ++w) {
            if (screen.shares_fewer(words[w], needed)) continue;
            ASSERT_TRUE((keep[w / 64] >> (w % 64)) & 1)
                << "'" << words[w] << "' against '" << token << "' within " << bound;
          }
        }
      }
    }
  }
}

// Sixteen distinct token bytes are counted in the lanes, seventeen take the byte loop;
// both count shared bytes as multisets.
TEST(screen_rows, shared_bytes_count_as_multisets) {
  const OpCosts costs = OpCosts::from(nullptr);
  struct Case {
    std::string token, word;
    std::size_t shared;
  };
  const std::vector<Case> cases = {
      {"letter", "settle", 5},
      {"aab", "abb", 2},
      {"abcdefghijklmnop", "ponmlk", 6},
      {"abcdefghijklmnopq", "qqponm", 5},
      {"it's", "its'", 4},
      {"a-b", "b_a", 2},
      {"", "abc", 0},
      {"abc", "", 0},
  };
  for (const Case& c : cases) {
    CandidateScreen screen(costs, c.token, 2.6);
    EXPECT_FALSE(screen.shares_fewer(c.word, c.shared)) << c.token << " / " << c.word;
    EXPECT_TRUE(screen.shares_fewer(c.word, c.shared + 1)) << c.token << " / " << c.word;
  }
}

}  // namespace
}  // namespace torv::drel::engine
