#include "common/json/lexer.h"

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "common/text.h"

namespace torv::json::detail {

namespace {

using LexStatus = Result<void, LexError>;

// A cursor over the text with the reader's two error positions: `error` names the last
// consumed byte, `peek_error` the next one.
class Scan {
 public:
  Scan(std::string_view text, size_t& pos) : text_(text), pos_(pos) {}

  std::optional<unsigned char> peek() const {
    if (pos_ >= text_.size()) return std::nullopt;
    return static_cast<unsigned char>(text_[pos_]);
  }
  bool digit() const {
    auto c = peek();
    return c && *c >= '0' && *c <= '9';
  }
  void eat() { ++pos_; }
  size_t& pos() { return pos_; }
  std::string_view text() const { return text_; }
  Failure<LexError> error(std::string message) const {
    return fail(LexError{std::move(message), pos_});
  }
  Failure<LexError> peek_error(std::string message) const {
    return fail(LexError{std::move(message), pos_ < text_.size() ? pos_ + 1 : pos_});
  }

 private:
  std::string_view text_;
  size_t& pos_;
};

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

LexResult<std::uint32_t> hex4(Scan& scan) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    auto h = scan.peek();
    if (!h) return scan.error("EOF while parsing a string");
    scan.eat();
    int d = hex_value(*h);
    if (d < 0) return scan.error("invalid escape");
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return v;
}

// Decodes a \u escape, the "\u" consumed; a leading surrogate takes the escape after it.
// Kept lone surrogates come back as themselves, for text::append_utf8 to write as their form.
LexResult<std::uint32_t> unicode_escape(Scan& scan, LoneSurrogates lone) {
  const bool keep = lone == LoneSurrogates::Keep;
  TORV_ASSIGN(std::uint32_t cp, hex4(scan));
  if (cp >= 0xDC00 && cp <= 0xDFFF) {
    if (keep) return cp;
    return scan.error("invalid unicode code point");
  }
  if (cp < 0xD800 || cp > 0xDBFF) return cp;
  if (scan.text().substr(scan.pos(), 2) != "\\u") {
    if (keep) return cp;
    return scan.error("lone leading surrogate in hex escape");
  }
  const size_t next_escape = scan.pos();
  scan.pos() += 2;
  TORV_ASSIGN(std::uint32_t low, hex4(scan));
  if (low < 0xDC00 || low > 0xDFFF) {
    if (!keep) return scan.error("lone leading surrogate in hex escape");
    scan.pos() = next_escape;  // the next escape stands on its own
    return cp;
  }
  return 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
}

// Appends the character an escape stands for, the backslash consumed.
LexStatus escape(Scan& scan, std::string& out, LoneSurrogates lone) {
  auto esc = scan.peek();
  if (!esc) return scan.error("EOF while parsing a string");
  scan.eat();
  switch (*esc) {
    case '"': out.push_back('"'); break;
    case '\\': out.push_back('\\'); break;
    case '/': out.push_back('/'); break;
    case 'b': out.push_back('\b'); break;
    case 'f': out.push_back('\f'); break;
    case 'n': out.push_back('\n'); break;
    case 'r': out.push_back('\r'); break;
    case 't': out.push_back('\t'); break;
    case 'u': {
      TORV_ASSIGN(std::uint32_t cp, unicode_escape(scan, lone));
      text::append_utf8(out, cp);
      break;
    }
    default: return scan.error("invalid escape");
  }
  return {};
}

// Marks the bytes a string copies as they are: not a quote, a backslash, a control byte or
// part of a multi-byte character.
struct PlainBytes {
  bool plain[256] = {};
  constexpr PlainBytes() {
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  }
};
constexpr PlainBytes kPlain;

// Consumes a run of digits that must hold at least one.
LexStatus digits(Scan& scan) {
  if (!scan.digit()) {
    if (!scan.peek()) return scan.error("EOF while parsing a value");
    return scan.peek_error("invalid number");
  }
  while (scan.digit()) scan.eat();
  return {};
}

}  // namespace

LexResult<std::string> lex_string_body(std::string_view text, size_t& pos, LoneSurrogates lone) {
  Scan scan(text, pos);
  std::string out;
  while (true) {
    size_t start = pos;
    while (pos < text.size()) {
      unsigned char c = static_cast<unsigned char>(text[pos]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++pos;
    }
    out.append(text.substr(start, pos - start));
    auto c = scan.peek();
    if (!c) return scan.error("EOF while parsing a string");
    if (*c == '"') {
      scan.eat();
      return out;
    }
    if (*c < 0x20) {
      scan.eat();
      return scan.error("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (*c >= 0x80) {
      size_t len = text::utf8_sequence_length(text.substr(pos));
      if (len == 0) {
        scan.eat();
        return scan.error("invalid unicode code point");
      }
      out.append(text.substr(pos, len));
      pos += len;
      continue;
    }
    scan.eat();  // backslash
    TORV_TRY(escape(scan, out, lone));
  }
}

LexResult<std::string_view> lex_string_view(std::string_view text, size_t& pos,
                                            std::string& scratch, LoneSurrogates lone) {
  const size_t start = pos;
  while (pos < text.size()) {
    const char* p = text.data() + pos;
    const char* const end = text.data() + text.size();
    while (p != end && kPlain.plain[static_cast<unsigned char>(*p)]) ++p;
    pos = static_cast<size_t>(p - text.data());
    if (p == end) break;
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c == '"') {
      ++pos;
      return text.substr(start, pos - 1 - start);
    }
    if (c < 0x80) break;  // a backslash or a control byte
    const size_t len = text::utf8_sequence_length(text.substr(pos));
    if (len == 0) break;
    pos += len;
  }
  // Escapes and every error take the decoding path from the start, so its texts and
  // positions hold unchanged.
  pos = start;
  TORV_ASSIGN(scratch, lex_string_body(text, pos, lone));
  return std::string_view(scratch);
}

LexResult<NumberText> lex_number(std::string_view text, size_t& pos) {
  Scan scan(text, pos);
  size_t start = pos;
  NumberText number;
  if (scan.peek() == '-') scan.eat();
  if (scan.peek() == '0') {
    scan.eat();
    if (scan.digit()) return scan.peek_error("invalid number");
  } else {
    TORV_TRY(digits(scan));
  }
  if (scan.peek() == '.') {
    number.is_integer = false;
    scan.eat();
    TORV_TRY(digits(scan));
  }
  if (scan.peek() == 'e' || scan.peek() == 'E') {
    number.is_integer = false;
    scan.eat();
    if (scan.peek() == '+' || scan.peek() == '-') scan.eat();
    TORV_TRY(digits(scan));
  }
  number.text.assign(text.substr(start, pos - start));
  return number;
}

IntegerText integer_of(const NumberText& number) {
  IntegerText t;
  t.negative = number.text[0] == '-';
  const char* p = number.text.c_str() + (t.negative ? 1 : 0);
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(p, &end, 10);
  t.fits = number.is_integer && errno != ERANGE;
  t.magnitude = v;
  return t;
}

double double_of(const NumberText& number) { return std::strtod(number.text.c_str(), nullptr); }

}  // namespace torv::json::detail
