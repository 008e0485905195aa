#include "common/text.h"

#include <cstdint>
#include <cstring>

namespace torv::text {

namespace {

// Returns the first position from `i` on, in steps of eight bytes, whose block of eight
// holds a byte that is not ASCII; most text is ASCII throughout.
size_t skip_ascii(std::string_view s, size_t i) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  std::uint64_t block = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::memcpy(&block, s.data() + i, 8);
    if ((block & kHighBits) != 0) break;
  }
  return i;
}

}  // namespace

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

namespace {

// The length a lead byte announces (0: no lead byte) and the range of the byte after it.
struct LeadByte {
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
};

LeadByte classify_lead(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return {2};
  if (c >= 0xE0 && c <= 0xEF) {
    // E0 would be an overlong form below A0; ED above 9F a surrogate.
    return {3, static_cast<unsigned char>(c == 0xE0 ? 0xA0 : 0x80),
            static_cast<unsigned char>(c == 0xED ? 0x9F : 0xBF)};
  }
  if (c >= 0xF0 && c <= 0xF4) {
    return {4, static_cast<unsigned char>(c == 0xF0 ? 0x90 : 0x80),
            static_cast<unsigned char>(c == 0xF4 ? 0x8F : 0xBF)};
  }
  return {};
}

// Returns how many bytes at the start of `s`, lead byte included, can still belong to the
// sequence `lead` announces.
size_t fitting_prefix(std::string_view s, LeadByte lead) {
  size_t n = 1;
  while (n < lead.len && n < s.size()) {
    auto byte = static_cast<unsigned char>(s[n]);
    unsigned char lo = n == 1 ? lead.lo : 0x80, hi = n == 1 ? lead.hi : 0xBF;
    if (byte < lo || byte > hi) break;
    ++n;
  }
  return n;
}

// Returns how many bytes of the ill-formed sequence at the start of `s` belong to it:
// the lead byte and the continuation bytes that could still have completed it.
size_t ill_formed_length(std::string_view s) {
  LeadByte lead = classify_lead(static_cast<unsigned char>(s[0]));
  return lead.len == 0 ? 1 : fitting_prefix(s, lead);
}

}  // namespace

size_t utf8_sequence_length(std::string_view s) {
  if (s.empty()) return 0;
  auto c = static_cast<unsigned char>(s[0]);
  if (c < 0x80) return 1;
  LeadByte lead = classify_lead(c);
  if (lead.len == 0) return 0;
  return fitting_prefix(s, lead) == lead.len ? lead.len : 0;
}

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    i = skip_ascii(s, i);
    if (i >= s.size()) break;
    size_t len = utf8_sequence_length(s.substr(i));
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t len = utf8_sequence_length(s.substr(i));
    if (len > 0) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      i += ill_formed_length(s.substr(i));
    }
  }
  return out;
}

std::string_view trim_whitespace(std::string_view s) {
  // Returns the length of the character at `i` when it is white space, else 0.
  auto space_at = [&](size_t i) -> size_t {
    size_t len = utf8_sequence_length(s.substr(i));
    return len > 0 && is_unicode_whitespace(decode_utf8(s.substr(i), len)) ? len : 0;
  };
  while (!s.empty()) {
    size_t len = space_at(0);
    if (len == 0) break;
    s.remove_prefix(len);
  }
  size_t end = 0;  // the end of the last character that is not white space
  size_t i = 0;
  while (i < s.size()) {
    size_t len = space_at(i);
    if (len > 0) {
      i += len;
      continue;
    }
    size_t step = utf8_sequence_length(s.substr(i));
    i += step == 0 ? 1 : step;
    end = i;
  }
  return s.substr(0, end);
}

// A surrogate is written in its generalised three-byte form, as any other code point below
// U+10000 is.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::uint32_t decode_utf8(std::string_view s, size_t len) {
  auto b = [&](size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])); };
  switch (len) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

bool is_unicode_whitespace(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  }
  return diff == 0;
}

}  // namespace torv::text
