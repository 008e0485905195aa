#pragma once
// The words of one byte length copied side by side for the length scans of one analysis:
// a scan then reads each word it keeps from one small array instead of from three places
// far apart (its id, its word-table entry, its bytes). Beside the copy lie the words'
// letter counts as rows of bits, so that a scan can count the letters each word shares
// with a token 64 words at a time without reading any word.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torv::drel::engine {

struct Vocab;

// Holds the copies made so far, for one vocabulary that outlives it.
class LengthWords {
 public:
  // Returns the frozen words of the length list `len` as one run of records of `len`
  // bytes, in list order; nullptr until the list has been asked for often enough to pay
  // for the copy, and for a list with a word missing or of another length.
  const char* words_of(const Vocab& vocab, std::size_t len);
  // Returns the count rows of the list that words_of(vocab, len) returned a copy of, or
  // nullptr: kCountRows rows of `blocks` 64-bit words, bit k of a row standing for word k
  // of the list. Row count_row(letter, k) marks the words holding letter 'a' + letter at
  // least k times (k from 1 to kCountLevels); other bytes have no rows.
  const std::uint64_t* count_rows(std::size_t len, std::size_t* blocks) const;

  static constexpr std::size_t kCountLevels = 3;
  static constexpr std::size_t kCountRows = 26 * kCountLevels;
  // Returns the row of the words holding letter 'a' + `letter` at least `k` times.
  static constexpr std::size_t count_row(std::size_t letter, std::size_t k) {
    return (k - 1) * 26 + letter;
  }

 private:
  struct Length {
    std::string bytes;
    std::vector<std::uint64_t> rows;
    std::size_t blocks = 0;
    std::uint32_t asked = 0;
    bool built = false;
    bool usable = false;
  };
  std::vector<Length> lengths_;
};

// Returns the count rows (as LengthWords::count_rows gives them) of the words of `len`
// bytes that lie side by side in `bytes`, in rows of (words + 63) / 64;
// none for `len` 0.
std::vector<std::uint64_t> count_rows_of(std::string_view bytes, std::size_t len);

}  // namespace torv::drel::engine
