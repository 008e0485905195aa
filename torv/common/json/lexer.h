#pragma once
// The JSON reader's lexing of strings and numbers, kept apart from its grammar. Internal
// to common/json: the reader turns a LexError into its positioned error.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json/surrogates.h"
#include "common/result.h"

namespace torv::json::detail {

// A lexing failure: its text and the byte index its line and column are counted at.
struct LexError {
  std::string message;
  size_t at = 0;
};

template <class T>
using LexResult = Result<T, LexError>;

// A number literal as written; an integer has neither fraction nor exponent.
struct NumberText {
  std::string text;
  bool is_integer = true;
};

// The sign and magnitude of a number literal read as an integer.
struct IntegerText {
  bool negative = false;
  bool fits = false;  // an integer literal whose magnitude fits 64 bits
  std::uint64_t magnitude = 0;
};

// Returns true for the bytes a number starts with: '-' and the digits.
inline bool starts_number(unsigned char c) { return c == '-' || (c >= '0' && c <= '9'); }

// Marks the four bytes JSON counts as white space.
struct WhiteSpace {
  bool space[256] = {};
  constexpr WhiteSpace() {
    space[static_cast<unsigned char>(' ')] = true;
    space[static_cast<unsigned char>('\t')] = true;
    space[static_cast<unsigned char>('\n')] = true;
    space[static_cast<unsigned char>('\r')] = true;
  }
};
inline constexpr WhiteSpace kWhiteSpace;

// Returns the index of the first byte at or after `pos` that is not JSON white space.
inline size_t skip_white_space(std::string_view text, size_t pos) {
  const char* p = text.data() + pos;
  const char* const end = text.data() + text.size();
  while (p != end && kWhiteSpace.space[static_cast<unsigned char>(*p)]) ++p;
  return static_cast<size_t>(p - text.data());
}
// Lexes a string from `pos`, just past its opening quote, through its closing quote, and
// returns its bytes with the escapes decoded; `lone` says what a lone surrogate becomes.
LexResult<std::string> lex_string_body(std::string_view text, size_t& pos, LoneSurrogates lone);
// Lexes a string like lex_string_body; returns a view into `text` when it holds no escape,
// else the decoded bytes kept in `scratch`.
LexResult<std::string_view> lex_string_view(std::string_view text, size_t& pos,
                                            std::string& scratch, LoneSurrogates lone);
// Lexes the number literal at `pos`, which holds '-' or a digit.
LexResult<NumberText> lex_number(std::string_view text, size_t& pos);
// Returns the sign and magnitude of `number`; `fits` only for an integer within 64 bits.
IntegerText integer_of(const NumberText& number);
// Returns the double nearest to `number` (infinite beyond the double range).
double double_of(const NumberText& number);

}  // namespace torv::json::detail
