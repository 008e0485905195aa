#pragma once
// The bytes that each word of a length list shares with a token, counted 64 words at a
// time from the list's count rows (see length_words.h) without reading any word: the
// exact multiset count that CandidateScreen::shares_fewer takes word by word.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace torv::drel::engine {

// Holds the count rows that one token reads.
class SharedCountScreen {
 public:
  // Prepares the screen of `token`.
  explicit SharedCountScreen(std::string_view token);

  // True when the screen serves: a token of 1 to 63 letters a-z.
  bool usable() const { return usable_; }
  // True when keep() keeps exactly the words that share at least `needed` bytes; else it
  // may keep more (a letter comes more often in the token than the rows tell).
  bool exact() const { return exact_; }

  // Returns one bit for each of the 64 words of block `block`, set for the words that may
  // share at least `needed` bytes (1 to the token's length) with the token; `rows` holds
  // LengthWords::kCountRows rows of `blocks` words.
  std::uint64_t keep(std::size_t needed, const std::uint64_t* rows, std::size_t blocks,
                     std::size_t block) const;
  // Does keep() for the four blocks from `block` on, with AVX2 (the caller checks
  // cpu_has_avx2()).
  void keep4(std::size_t needed, const std::uint64_t* rows, std::size_t blocks, std::size_t block,
             std::uint64_t out[4]) const;
  // Does keep() for the eight blocks from `block` on, with AVX-512F (the caller checks
  // cpu_has_avx512()).
  void keep8(std::size_t needed, const std::uint64_t* rows, std::size_t blocks, std::size_t block,
             std::uint64_t out[8]) const;

 private:
  template <int Lanes>
  void keep_lanes(std::size_t needed, const std::uint64_t* rows, std::size_t blocks,
                  std::size_t block, std::uint64_t* out) const;

  // For each letter, one row per occurrence in the token: occurrence k of a letter counts
  // for a word holding the letter at least k times, so the rows of a word add up to the
  // lesser of its count and the token's, letter by letter.
  std::vector<unsigned> rows_;
  std::size_t n_ = 0;
  bool usable_ = false;
  bool exact_ = false;
};

}  // namespace torv::drel::engine
