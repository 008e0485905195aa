#include "drel/engine/candidates/candidate_screen.h"

#include <immintrin.h>

#include <cstring>

#include "common/builtins.h"
#include "drel/engine/candidates/sliced_counter.h"

namespace torv::drel::engine {

namespace {

// Vectors pass by reference throughout: by value their layout would depend on the
// instruction set the caller was built for.
template <class Word>
void load(const std::uint64_t* at, Word& out) {
  std::memcpy(&out, at, sizeof out);
}

// The count slot of each byte: its letter index, 26 for every byte outside a-z.
struct Slots {
  std::uint8_t of[256];
  constexpr Slots() : of() {
    for (int b = 0; b < 256; ++b)
      of[b] = b >= 'a' && b <= 'z' ? static_cast<std::uint8_t>(b - 'a') : 26;
  }
};
constexpr Slots kSlots;

// Words longer than this could overflow a lane's byte count.
constexpr std::size_t kLongestLaneWord = 255;

// Returns the bytes `word` shares with a token whose distinct bytes and their counts sit
// in the lanes of `bytes` and `counts`, as multisets: per lane, the lesser of the token's
// count and the word's.
TORV_TARGET_AVX2 std::size_t shared_in_lanes(const std::uint8_t* bytes, const std::uint8_t* counts,
                                             std::string_view word) {
  const __m128i token = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  __m128i seen = _mm_setzero_si128();
  for (char c : word) seen = _mm_sub_epi8(seen, _mm_cmpeq_epi8(token, _mm_set1_epi8(c)));
  const __m128i kept =
      _mm_min_epu8(seen, _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts)));
  const __m128i sums = _mm_sad_epu8(kept, _mm_setzero_si128());
  return static_cast<std::size_t>(_mm_cvtsi128_si64(sums) + _mm_extract_epi64(sums, 1));
}

}  // namespace

CandidateScreen::CandidateScreen(const OpCosts& costs, const std::string& token, double bound)
    : n_(token.size()), bound_(bound) {
  auto cheapest = [&](std::initializer_list<EditOp> ops) {
    double low = kUnbounded;
    for (EditOp op : ops) low = std::min(low, costs.of(op));
    return low;
  };
  del_ = cheapest({EditOp::Deletion, EditOp::VowelDeletion, EditOp::DoubleReduction});
  ins_ = cheapest({EditOp::Insertion, EditOp::RepeatInsertion});
  // Every insertion inserts a byte of the token, whose kind the token alone decides: a
  // token without doubled bytes has no cheap repeat insertions.
  if (!token.empty()) {
    bool repeat = false, plain = false;
    for (std::size_t k = 0; k < token.size() && !(repeat && plain); ++k) {
      const bool doubled =
          (k > 0 && token[k - 1] == token[k]) || (k + 1 < token.size() && token[k + 1] == token[k]);
      (doubled ? repeat : plain) = true;
    }
    double low = kUnbounded;
    if (repeat) low = std::min(low, costs.of(EditOp::RepeatInsertion));
    if (plain) low = std::min(low, costs.of(EditOp::Insertion));
    ins_ = low;
  }
  sub_ = std::min(
      cheapest({EditOp::Substitution, EditOp::KeyboardSub, EditOp::PhoneticSub, EditOp::VowelSub}),
      del_ + ins_);
  usable_ = del_ > 0.0 && ins_ > 0.0 && sub_ > 0.0 && costs.of(EditOp::Transposition) >= 0.0 &&
            bound < kUnbounded;
  for (char b : token) ++counts_[static_cast<unsigned char>(b)];
  letters_only_ = true;
  for (unsigned char b = 'a'; b <= 'z'; ++b) {
    if (counts_[b] > 100) letters_only_ = false;
    letter_counts_[kSlots.of[b]] = static_cast<std::int8_t>(counts_[b]);
  }
  for (char b : token) {
    if (kSlots.of[static_cast<unsigned char>(b)] == 26) letters_only_ = false;
  }
  std::size_t lane = 0;
  lanes_ = cpu_has_avx2();
  for (int b = 0; b < 256 && lanes_; ++b) {
    if (counts_[b] == 0) continue;
    lanes_ = lane < lane_bytes_.size() && counts_[b] <= 255;
    if (!lanes_) break;
    lane_bytes_[lane] = static_cast<std::uint8_t>(b);
    lane_counts_[lane++] = static_cast<std::uint8_t>(counts_[b]);
  }
  mask_ = letter_mask(token);
  for (unsigned bit = 0; bit < 64; ++bit) {
    if ((mask_ >> bit) & 1) letters_.push_back(bit);
  }
  // Weighted, the count of missed bytes reaches n_; the block screen counts up to 127.
  const bool weighted = n_ < 128;
  weights_.assign(letters_.size(), 1);
  if (weighted) {
    for (std::size_t k = 0; k < letters_.size(); ++k) {
      weights_[k] = 0;
      for (char b : token) weights_[k] += (static_cast<unsigned char>(b) & 63) == letters_[k];
    }
  }
  most_lost_ = weighted ? n_ : letters_.size();
}

bool CandidateScreen::shares_fewer(std::string_view word, std::size_t needed) const {
  if (lanes_ && word.size() <= kLongestLaneWord) {
    return shared_in_lanes(lane_bytes_.data(), lane_counts_.data(), word) < needed;
  }
  std::size_t common = 0;
  if (letters_only_) {
    // A byte outside a-z meets slot 26, which the token leaves at zero.
    std::array<std::int8_t, 32> left = letter_counts_;
    for (std::size_t k = 0; k < word.size() && common < needed; ++k) {
      // Without a branch: whether a slot has a byte left is not predictable.
      std::int8_t& slot = left[kSlots.of[static_cast<unsigned char>(word[k])]];
      const bool shared = slot > 0;
      slot = static_cast<std::int8_t>(slot - shared);
      common += shared;
    }
    return common < needed;
  }
  std::array<int, 256> left = counts_;
  for (std::size_t k = 0; k < word.size() && common < needed; ++k) {
    int& count = left[static_cast<unsigned char>(word[k])];
    if (count > 0) --count, ++common;
  }
  return common < needed;
}

template <int Bits, class Word>
void CandidateScreen::keep_words(std::size_t len, std::size_t needed, const std::uint64_t* rows,
                                 const std::uint64_t* distinct, std::size_t blocks,
                                 std::size_t block, Word& kept) const {
  SlicedCounter<Bits, Word> missed;  // token letters the word misses
  SlicedCounter<Bits, Word> lost;    // token bytes the word misses
  for (std::size_t k = 0; k < letters_.size(); ++k) {
    Word row;
    load(rows + letters_[k] * blocks + block, row);
    row = ~row;
    lost.add_times(row, weights_[k]);
    missed.add(row);
  }
  // sum = missed + the word's distinct letters, by a ripple-carry adder over the slices.
  SlicedCounter<8, Word> sum;
  Word carry = {};
  for (int i = 0; i < 8; ++i) {
    Word a = {}, b;
    if (i < Bits) a = missed.bit[i];
    load(distinct + i * blocks + block, b);
    sum.bit[i] = a ^ b ^ carry;
    carry = (a & b) | (carry & (a ^ b));
  }
  Word over_token, over_word;
  lost.greater_than(n_ - needed, over_token);
  sum.greater_than(letters_.size() + len - needed, over_word);
  kept = ~(over_token | over_word);
}

template <int Lanes>
void CandidateScreen::keep_blocks(std::size_t len, const std::uint64_t* rows,
                                  const std::uint64_t* distinct, std::size_t blocks,
                                  std::size_t block, std::uint64_t* keep) {
  const std::size_t needed = need(len);
  std::uint64_t all = ~std::uint64_t{0};
  if (needed > n_ || needed > len) all = 0;
  if (needed == 0 || letters_.empty() || all == 0) {
    for (int j = 0; j < Lanes; ++j) keep[j] = all;
    return;
  }
  using Word = U64Lanes<Lanes>;
  Word kept;
  if (most_lost_ < 16) {
    keep_words<4, Word>(len, needed, rows, distinct, blocks, block, kept);
  } else {
    keep_words<7, Word>(len, needed, rows, distinct, blocks, block, kept);
  }
  std::memcpy(keep, &kept, sizeof kept);
}

std::uint64_t CandidateScreen::keep_by_rows(std::size_t len, const std::uint64_t* rows,
                                            const std::uint64_t* distinct, std::size_t blocks,
                                            std::size_t block) {
  std::uint64_t keep[1];
  keep_blocks<1>(len, rows, distinct, blocks, block, keep);
  return keep[0];
}

// Everything the screen calls is inlined here, so the whole block loop runs on AVX2.
TORV_TARGET_AVX2 TORV_FLATTEN void CandidateScreen::keep_by_rows4(
    std::size_t len, const std::uint64_t* rows, const std::uint64_t* distinct, std::size_t blocks,
    std::size_t block, std::uint64_t keep[4]) {
  keep_blocks<4>(len, rows, distinct, blocks, block, keep);
}

TORV_TARGET_AVX512 TORV_FLATTEN void CandidateScreen::keep_by_rows8(
    std::size_t len, const std::uint64_t* rows, const std::uint64_t* distinct, std::size_t blocks,
    std::size_t block, std::uint64_t keep[8]) {
  keep_blocks<8>(len, rows, distinct, blocks, block, keep);
}

}  // namespace torv::drel::engine
