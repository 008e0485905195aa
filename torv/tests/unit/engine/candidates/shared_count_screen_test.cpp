/*
 * Checks SharedCountScreen, a block screen over per-length count rows, against
 * CandidateScreen::shares_fewer as the byte-by-byte reference. Random tokens and lists of
 * fixed-length words are packed into rows by count_rows_of. Each block of 64 words yields a keep
 * mask from the scalar, four-block and eight-block paths, and these must agree. Every word that
 * shares enough bytes must be kept, and the others must be dropped only where the screen reports
 * itself exact. The second test pins which tokens the screen accepts at all.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/builtins.h"
#include "drel/engine/candidates/candidate_screen.h"
#include "drel/engine/candidates/length_words.h"
#include "drel/engine/candidates/shared_count_screen.h"
#include "drel/engine/distance/distance.h"

namespace torv::drel::engine {
namespace {

// Words drawn from few letters, so that letters repeat past the rows' three levels; some
// hold an apostrophe, a byte without rows.
std::string word_of(std::mt19937& rng, std::size_t length) {
  const std::string alphabet = "eeeaattsnrbx'";
  std::string w(length, ' ');
  for (char& c : w) c = alphabet[rng() % alphabet.size()];
  return w;
}

// The count screen keeps every word that shares at least `needed` bytes, and when it
// says it is exact, only those: it stands in for shares_fewer word by word.
TEST(shared_count_screen, keeps_the_words_that_share_enough) {
  std::mt19937 rng(11);
  const OpCosts costs = OpCosts::from(nullptr);
  // Lengths stop at 63 because a 64-byte token is not usable, as the last test shows.
  for (std::size_t n : {1, 3, 6, 9, 15, 16, 17, 40, 63}) {
    for (int t = 0; t < 12; ++t) {
      std::string token = word_of(rng, n);
      // A token with an apostrophe is not usable, so each apostrophe becomes 'q'. That letter lies
      // outside the word alphabet, so it is a token byte no word can share.
      for (char& c : token) c = c == '\'' ? 'q' : c;
      const SharedCountScreen screen(token);
      ASSERT_TRUE(screen.usable()) << token;
      const CandidateScreen bytes(costs, token, kUnbounded);
      for (std::size_t len : {std::size_t{1}, n, n + 3}) {
        std::string list;
        // 785 words make 13 blocks, and the last holds 17 words. The AVX2 loop covers blocks 0 to
        // 11 and the AVX-512 loop blocks 0 to 7, so only the scalar path checks the partial tail.
        const std::size_t count = 64 * 8 + 4 * 64 + 17;
        for (std::size_t k = 0; k < count; ++k) list += word_of(rng, len);
        const std::vector<std::uint64_t> rows = count_rows_of(list, len);
        const std::size_t blocks = (count + 63) / 64;
        ASSERT_EQ(rows.size(), LengthWords::kCountRows * blocks);
        for (std::size_t needed = 0; needed <= n + 1; ++needed) {
          std::vector<std::uint64_t> keep(blocks);
          for (std::size_t b = 0; b < blocks; ++b) {
            keep[b] = screen.keep(needed, rows.data(), blocks, b);
          }
          if (cpu_has_avx2()) {
            for (std::size_t b = 0; b + 4 <= blocks; b += 4) {
              std::uint64_t four[4];
              screen.keep4(needed, rows.data(), blocks, b, four);
              for (std::size_t j = 0; j < 4; ++j) ASSERT_EQ(four[j], keep[b + j]);
            }
          }
          if (cpu_has_avx512()) {
            for (std::size_t b = 0; b + 8 <= blocks; b += 8) {
              std::uint64_t eight[8];
              screen.keep8(needed, rows.data(), blocks, b, eight);
              for (std::size_t j = 0; j < 8; ++j) ASSERT_EQ(eight[j], keep[b + j]);
            }
          }
          for (std::size_t k = 0; k < count; ++k) {
            const std::string word = list.substr(k * len, len);
            const bool kept = (keep[k / 64] >> (k % 64)) & 1;
            // With needed 0 every word counts as sharing enough, whatever shares_fewer says.
            const bool enough = needed == 0 || !bytes.shares_fewer(word, needed);
            if (enough) {
              ASSERT_TRUE(kept) << word << " / " << token << " needs " << needed;
            }
            if (screen.exact()) {
              ASSERT_EQ(kept, enough) << word << " / " << token;
            }
          }
        }
      }
    }
  }
}

TEST(shared_count_screen, serves_tokens_of_letters_only) {
  EXPECT_TRUE(SharedCountScreen("hello").usable());
  EXPECT_TRUE(SharedCountScreen("hello").exact());
  EXPECT_FALSE(SharedCountScreen("eeee").exact()) << "four of a letter, three levels";
  EXPECT_FALSE(SharedCountScreen("").usable());
  EXPECT_FALSE(SharedCountScreen("don't").usable());
  EXPECT_FALSE(SharedCountScreen("Hello").usable());
  EXPECT_FALSE(SharedCountScreen(std::string(64, 'a')).usable());
  EXPECT_TRUE(count_rows_of("abc", 0).empty());
}

}  // namespace
}  // namespace torv::drel::engine
