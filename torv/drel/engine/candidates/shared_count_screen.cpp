/*
 * Counts, for each of 64 words per lane, how many bytes a word of a length list shares with the
 * token, without reading the word. The constructor turns the token into a list of count rows, one
 * per letter occurrence. keep, keep4 and keep8 all run keep_lanes over one, four or eight
 * consecutive blocks. keep_lanes adds the chosen rows in a bit-sliced counter and keeps the words
 * whose sum reaches `needed`.
 */
#include "drel/engine/candidates/shared_count_screen.h"

#include <algorithm>
#include <cstring>

#include "common/builtins.h"
#include "drel/engine/candidates/length_words.h"
#include "drel/engine/candidates/sliced_counter.h"

namespace torv::drel::engine {

namespace {

// Word spans one or more consecutive blocks, so a single memcpy reads that many blocks of one row.
// greater_than(needed - 1) keeps sums of at least `needed`. The callers pass needed of at least 1,
// so the subtraction cannot wrap.
template <int Bits, class Word>
void count_keep(const std::vector<unsigned>& token_rows, std::size_t needed,
                const std::uint64_t* rows, std::size_t blocks, std::size_t block, Word& kept) {
  SlicedCounter<Bits, Word> shared;
  for (unsigned r : token_rows) {
    Word row;
    std::memcpy(&row, rows + r * blocks + block, sizeof row);
    shared.add(row);
  }
  shared.greater_than(needed - 1, kept);
}

}  // namespace

SharedCountScreen::SharedCountScreen(std::string_view token) : n_(token.size()) {
  std::size_t counts[26] = {};
  usable_ = n_ > 0 && n_ < 64;
  for (char c : token) {
    const auto b = static_cast<unsigned char>(c);
    usable_ = usable_ && b >= 'a' && b <= 'z';
    if (usable_) ++counts[b - 'a'];
  }
  if (!usable_) return;
  exact_ = true;
  for (std::size_t letter = 0; letter < 26; ++letter) {
    // exact_ drops when a letter occurs more than kCountLevels times. With four 'e's, the fourth
    // row is the level-3 row again, so a word with three 'e's counts 4 instead of 3.
    exact_ = exact_ && counts[letter] <= LengthWords::kCountLevels;
    // Beyond the last level the rows can only tell "at least that often": an upper bound.
    for (std::size_t k = 1; k <= counts[letter]; ++k) {
      const std::size_t level = std::min(k, LengthWords::kCountLevels);
      rows_.push_back(static_cast<unsigned>(LengthWords::count_row(letter, level)));
    }
  }
}

template <int Lanes>
void SharedCountScreen::keep_lanes(std::size_t needed, const std::uint64_t* rows,
                                   std::size_t blocks, std::size_t block,
                                   std::uint64_t* out) const {
  using Word = U64Lanes<Lanes>;
  Word kept;
  // needed 0 keeps every word, and needed above the token length keeps none. Neither case reads
  // any row.
  if (needed == 0) {
    kept = ~Word{};
  } else if (needed > n_) {
    kept = Word{};
  } else if (n_ < 16) {
    count_keep<4, Word>(rows_, needed, rows, blocks, block, kept);
  } else {
    count_keep<6, Word>(rows_, needed, rows, blocks, block, kept);
  }
  std::memcpy(out, &kept, sizeof kept);
}

std::uint64_t SharedCountScreen::keep(std::size_t needed, const std::uint64_t* rows,
                                      std::size_t blocks, std::size_t block) const {
  std::uint64_t out[1];
  keep_lanes<1>(needed, rows, blocks, block, out);
  return out[0];
}

// Everything the screen calls is inlined here, so the whole loop runs on the wider units.
TORV_TARGET_AVX2 TORV_FLATTEN void SharedCountScreen::keep4(std::size_t needed,
                                                            const std::uint64_t* rows,
                                                            std::size_t blocks, std::size_t block,
                                                            std::uint64_t out[4]) const {
  keep_lanes<4>(needed, rows, blocks, block, out);
}

TORV_TARGET_AVX512 TORV_FLATTEN void SharedCountScreen::keep8(std::size_t needed,
                                                              const std::uint64_t* rows,
                                                              std::size_t blocks, std::size_t block,
                                                              std::uint64_t out[8]) const {
  keep_lanes<8>(needed, rows, blocks, block, out);
}

}  // namespace torv::drel::engine
