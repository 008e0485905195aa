#pragma once
// Byte and character helpers shared by both programs: ASCII case, UTF-8, white space.

#include <cstdint>
#include <string>
#include <string_view>

namespace torv::text {

// Returns `s` with only the ASCII letters A-Z lower-cased; every other byte unchanged.
std::string ascii_lower(std::string_view s);
// Returns true when `c` is an ASCII letter.
inline bool is_ascii_alpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
// Returns the length of the well-formed UTF-8 sequence that starts `s`, or 0 when there is none.
size_t utf8_sequence_length(std::string_view s);
// Returns true when `s` is well-formed UTF-8.
bool is_valid_utf8(std::string_view s);
// Returns `s` with each ill-formed UTF-8 sequence (its longest valid-looking prefix, or one
// byte) replaced by U+FFFD.
std::string lossy_utf8(std::string_view s);
// Returns `s` without the Unicode white space at either end.
std::string_view trim_whitespace(std::string_view s);
// Appends the UTF-8 bytes of code point `cp` (at most U+10FFFF) to `out`.
void append_utf8(std::string& out, std::uint32_t cp);
// Decodes the well-formed sequence of `len` bytes at the start of `s`.
std::uint32_t decode_utf8(std::string_view s, size_t len);
// Returns true for the characters of Unicode's White_Space property.
bool is_unicode_whitespace(std::uint32_t cp);

// Returns true when `a` equals `b`, comparing every byte so the time taken tells nothing of
// where a guessed secret differs.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace torv::text
