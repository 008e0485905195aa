#pragma once
// A number per word of a block of 64 words (per lane of Word), bit-sliced: bit i of the
// 64 numbers sits in bit[i], so one logical operation updates all of them. Vectors pass
// by reference throughout: by value their layout would depend on the instruction set the
// caller was built for.

#include <cstddef>

namespace torv::drel::engine {

// Holds a Bits-bit number for each word of a block.
template <int Bits, class Word>
struct SlicedCounter {
  Word bit[Bits] = {};
  // Adds 1 to the numbers of the words in `ones` (consumed).
  void add(Word& ones) { add_at(ones, 0); }
  // Adds 2 to the power `from` to the numbers of the words in `ones` (consumed).
  void add_at(Word& ones, int from) {
    for (int i = from; i < Bits; ++i) {
      const Word carry = bit[i] & ones;
      bit[i] ^= ones;
      ones = carry;
    }
  }
  // Adds `weight` to the numbers of the words in `ones`.
  void add_times(const Word& ones, unsigned weight) {
    for (int i = 0; i < Bits && (weight >> i) != 0; ++i) {
      Word part = ones;
      if ((weight >> i) & 1) add_at(part, i);
    }
  }
  // Sets `greater` to the words whose number exceeds `limit`.
  void greater_than(std::size_t limit, Word& greater) const {
    greater = Word{};
    if (limit >= (std::size_t{1} << Bits)) return;
    Word equal = ~Word{};
    for (int i = Bits - 1; i >= 0; --i) {
      if ((limit >> i) & 1) {
        equal &= bit[i];
      } else {
        greater |= equal & bit[i];
        equal &= ~bit[i];
      }
    }
  }
};

}  // namespace torv::drel::engine
