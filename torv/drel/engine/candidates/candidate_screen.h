#pragma once
// A cheap floor under the weighted distance that lets candidate search skip words the
// bounded distance would reject anyway, without running it.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "drel/engine/distance/distance.h"
#include "drel/engine/distance/edit_ops.h"
#include "drel/engine/language/vocab_tables.h"

namespace torv::drel::engine {

// A floor under the distance, to skip words that the bounded distance would reject
// anyway without running it. An alignment matches (or transposes) only equal bytes, so
// when the two words share at most c bytes as multisets, at least F = L - c bytes of the
// word and E = n - c of the token are substituted, deleted or inserted; with no edit
// cheaper than the cheapest of its kind, the cost is at least
//   m * min(sub, del + ins) + (F - m) * del + (E - m) * ins,  m = min(F, E),
// which only grows as c shrinks. So a word of L bytes needs some least number of shared
// bytes to stay within the bound. Costs that are not all non-negative disable the screen.
class CandidateScreen {
 public:
  // Prepares the screen of `token` for words within `bound` under `costs`.
  CandidateScreen(const OpCosts& costs, const std::string& token, double bound);

  // True when no word of `length` bytes lies within the bound.
  bool length_beyond(std::size_t length) { return need(length) > std::min(length, n_); }

  // True when no word of `len` bytes with letter mask `mask` can lie within the bound.
  bool letters_beyond(std::size_t len, std::uint64_t mask) {
    const std::size_t needed = need(len);
    if (needed == 0) return false;
    const std::size_t word_only = popcount(mask & ~mask_), token_only = popcount(mask_ & ~mask);
    return std::min(len - word_only, n_ - token_only) < needed;
  }

  // True when `word` cannot lie within the bound: first from the letters present, then
  // from the shared multiset of bytes.
  bool beyond(std::string_view word) { return beyond(word, letter_mask(word)); }
  // Does beyond() for a word whose letter mask is known.
  bool beyond(std::string_view word, std::uint64_t mask) {
    const std::size_t len = word.size(), needed = need(len);
    if (needed == 0) return false;
    if (letters_beyond(len, mask)) return true;
    return shares_fewer(word, needed);
  }

  // True when `word` shares fewer than `needed` bytes with the token, as multisets.
  bool shares_fewer(std::string_view word, std::size_t needed) const;
  // Returns the fewest bytes a word of `len` bytes must share with the token.
  std::size_t needed_for(std::size_t len) { return need(len); }

  // Returns one bit for each of the (up to) 64 words of block `block` of a length list,
  // clear for words that cannot lie within the bound by their letters alone (as
  // letters_beyond(len, ...), which counts a missed letter once, this also counts each
  // of the token's bytes the word misses): `rows` holds 64 rows of
  // `blocks` words (row l marks the words holding a byte of bit l), `distinct` 8 rows
  // (row i: bit i of each word's number of distinct bits). Counting runs bit-sliced: bit
  // i of 64 words' counts in one 64-bit word.
  std::uint64_t keep_by_rows(std::size_t len, const std::uint64_t* rows,
                             const std::uint64_t* distinct, std::size_t blocks, std::size_t block);
  // Does keep_by_rows for the four blocks from `block` on, with AVX2 (the caller checks
  // cpu_has_avx2()).
  void keep_by_rows4(std::size_t len, const std::uint64_t* rows, const std::uint64_t* distinct,
                     std::size_t blocks, std::size_t block, std::uint64_t keep[4]);
  // Does keep_by_rows for the eight blocks from `block` on, with AVX-512F (the caller
  // checks cpu_has_avx512()).
  void keep_by_rows8(std::size_t len, const std::uint64_t* rows, const std::uint64_t* distinct,
                     std::size_t blocks, std::size_t block, std::uint64_t keep[8]);

 private:
  // Runs the screen on `Lanes` consecutive blocks at once.
  template <int Lanes>
  void keep_blocks(std::size_t len, const std::uint64_t* rows, const std::uint64_t* distinct,
                   std::size_t blocks, std::size_t block, std::uint64_t* keep);
  template <int Bits, class Word>
  void keep_words(std::size_t len, std::size_t needed, const std::uint64_t* rows,
                  const std::uint64_t* distinct, std::size_t blocks, std::size_t block,
                  Word& kept) const;

  // Counts set bits without a library call (the build targets plain x86-64).
  static std::size_t popcount(std::uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<std::size_t>((x * 0x0101010101010101ull) >> 56);
  }

  bool exceeds(std::size_t len, std::size_t common) const {
    const double f = static_cast<double>(len - common), e = static_cast<double>(n_ - common);
    const double m = std::min(f, e);
    const double floor = m * sub_ + (f - m) * del_ + (e - m) * ins_;
    return floor > bound_ * (1.0 + 1e-9) + 1e-12;  // the margin absorbs rounding of sums
  }

  // The fewest shared bytes that a word of `len` bytes needs (more than it can have when
  // none will do), remembered per length.
  std::size_t need(std::size_t len) {
    if (!usable_) return 0;
    if (len >= needs_.size()) needs_.resize(len + 1, kUnknown);
    if (needs_[len] == kUnknown) {
      const std::size_t most = std::min(len, n_);
      std::size_t c = 0;
      while (c <= most && exceeds(len, c)) ++c;
      needs_[len] = c;
    }
    return needs_[len];
  }

  static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
  std::size_t n_;
  double bound_;
  double del_ = 0.0, ins_ = 0.0, sub_ = 0.0;
  bool usable_ = false;
  std::uint64_t mask_ = 0;
  std::vector<unsigned> letters_;  // the bits of mask_
  // The token's bytes of each bit of letters_: a word without the bit shares none of
  // them. Left at 1 for a token too long for the counts of the block screen.
  std::vector<unsigned> weights_;
  std::size_t most_lost_ = 0;  // the most token bytes a word can miss, as weighted
  std::array<int, 256> counts_{};
  // With a token of letters a-z only, its letter counts fit a copy of 32 bytes per word.
  bool letters_only_ = false;
  std::array<std::int8_t, 32> letter_counts_{};
  // With at most 16 distinct bytes in the token and AVX2, the shared bytes are counted 16
  // token bytes at a time: each distinct byte in a lane beside its count (unused lanes 0).
  bool lanes_ = false;
  std::array<std::uint8_t, 16> lane_bytes_{};
  std::array<std::uint8_t, 16> lane_counts_{};
  std::vector<std::size_t> needs_;
};

}  // namespace torv::drel::engine
