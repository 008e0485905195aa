/*
 * Implements the pull reader over one cursor, `pos_`, which every reading method first moves past
 * white space with peek_ws, then past the value it reads. Each entry point looks at the next byte
 * to pick a path: typed scalars go to the lexer, and arrays and objects loop through next_item,
 * which handles commas and the closing bracket. Lexer failures carry a byte index that error_at
 * turns into a line and column. enter and leave bound nesting, and read_document calls end after
 * the single top-level read so nothing but white space may follow.
 */
#include "common/json/reader.h"

#include <cmath>
#include <limits>

#include "common/json/lexer.h"
#include "common/json/writer.h"

namespace torv::json {

std::string ReadError::text() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

Reader::Reader(std::string_view text, LoneSurrogates lone) : text_(text), lone_(lone) {}

// Counts the newlines before `index`, so the column is `index` minus the start of its line. In
// "a\nbc" with index 3, the line is 2 and the column is 3 - 2 = 1. Since error passes pos_, one
// past the last consumed byte, the column is that byte's 1-based column. Index 0 gives column 0.
ReadError Reader::error_at(size_t index, std::string message) const {
  ReadError e;
  e.message = std::move(message);
  size_t line_start = 0;
  e.line = 1;
  for (size_t i = 0; i < index && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++e.line;
      line_start = i + 1;
    }
  }
  e.column = index - line_start;
  return e;
}

ReadError Reader::error(std::string message) const { return error_at(pos_, std::move(message)); }

// At the end of the text there is no next byte, so the position stays at pos_ instead of going one
// past the text.
ReadError Reader::peek_error(std::string message) const {
  return error_at(pos_ < text_.size() ? pos_ + 1 : pos_, std::move(message));
}

std::optional<unsigned char> Reader::peek() const {
  if (pos_ >= text_.size()) return std::nullopt;
  return static_cast<unsigned char>(text_[pos_]);
}

// The skip is permanent: after this call the cursor sits on the returned byte.
std::optional<unsigned char> Reader::peek_ws() {
  pos_ = detail::skip_white_space(text_, pos_);
  return peek();
}

ReadStatus Reader::enter() {
  // depth_left_ starts at 128 and the check follows the decrement, so at most 127 arrays and
  // objects can be open at once. leave is called only after a container's loop ends normally.
  if (--depth_left_ == 0) return fail(peek_error("recursion limit exceeded"));
  return {};
}

// Each byte is consumed before it is compared, so a mismatch error names the wrong byte itself.
// For example, "nul" at the end of the text fails with the EOF text.
ReadStatus Reader::expect_ident(std::string_view rest) {
  for (char want : rest) {
    auto c = peek();
    if (!c) return fail(error("EOF while parsing a value"));
    eat();
    if (*c != static_cast<unsigned char>(want)) return fail(error("expected ident"));
  }
  return {};
}

namespace {

// The largest i64 as unsigned; the most negative i64 has magnitude kI64Max + 1.
constexpr std::uint64_t kI64Max =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Quotes a string for an invalid-type text, escaping only quotes and backslashes.
std::string render_string(std::string_view s) {
  std::string out = "string \"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace

// The opening quote has been consumed.
ReadResult<std::string> Reader::parse_string_body() {
  // Copies because the view may point into scratch_, which the next escaped key or name
  // overwrites.
  TORV_ASSIGN(std::string_view s, parse_string_view());
  return std::string(s);
}

// As parse_string_body, viewing the text when the string holds no escape.
ReadResult<std::string_view> Reader::parse_string_view() {
  auto got = detail::lex_string_view(text_, pos_, scratch_, lone_);
  // The lexer's byte index becomes a line and column here, with the lexer's own message text.
  if (!got) return fail(error_at(got.error().at, got.error().message));
  return *got;
}

// The cursor is at '-' or a digit.
ReadResult<detail::NumberText> Reader::parse_number() {
  auto got = detail::lex_number(text_, pos_);
  if (!got) return fail(error_at(got.error().at, got.error().message));
  return std::move(got).value();
}

// Reads the number literal at the cursor; any other value is an invalid type for `expected`.
ReadResult<detail::NumberText> Reader::number(std::string_view expected) {
  auto c = peek_ws();
  if (!c) return fail(peek_error("EOF while parsing a value"));
  if (!detail::starts_number(*c)) return fail(invalid_type(expected));
  return parse_number();
}

// The one text for a number that an integer reader cannot take as written.
ReadError Reader::floating_point(const detail::NumberText& number,
                                 std::string_view expected) const {
  // Shows the literal as its double value, not as written. It also covers integers too large for
  // 64 bits, such as 18446744073709551616 read as u64.
  return error("invalid type: floating point `" + format_double(detail::double_of(number)) +
               "`, expected " + std::string(expected));
}

// Numbers beyond the double range are no value at all, not infinities.
ReadResult<double> Reader::finite(const detail::NumberText& number) const {
  double v = detail::double_of(number);
  if (!std::isfinite(v)) return fail(error("number out of range"));
  return v;
}

// Consumes the value at the cursor and describes it for an invalid-type text.
ReadError Reader::invalid_type(std::string_view expected) {
  // Scalars are consumed so the error names their last byte. For '[' and '{' nothing is consumed,
  // so the error names the byte before the bracket. A syntax error inside the value takes the
  // place of the type error.
  auto c = peek_ws();
  std::string tail = ", expected " + std::string(expected);
  if (!c) return peek_error("EOF while parsing a value");
  switch (*c) {
    case 'n': {
      eat();
      if (auto s = expect_ident("ull"); !s) return s.error();
      return error("invalid type: null" + tail);
    }
    case 't': {
      eat();
      if (auto s = expect_ident("rue"); !s) return s.error();
      return error("invalid type: boolean `true`" + tail);
    }
    case 'f': {
      eat();
      if (auto s = expect_ident("alse"); !s) return s.error();
      return error("invalid type: boolean `false`" + tail);
    }
    case '"': {
      eat();
      auto s = parse_string_body();
      if (!s) return s.error();
      return error("invalid type: " + render_string(*s) + tail);
    }
    case '[': return error("invalid type: sequence" + tail);
    case '{': return error("invalid type: map" + tail);
    default:
      if (detail::starts_number(*c)) {
        auto num = parse_number();
        if (!num) return num.error();
        if (num->is_integer) return error("invalid type: integer `" + num->text + "`" + tail);
        return floating_point(*num, expected);
      }
      return peek_error("expected value");
  }
}

ReadResult<std::string> Reader::string(std::string_view expected) {
  auto c = peek_ws();
  if (!c) return fail(peek_error("EOF while parsing a value"));
  if (*c != '"') return fail(invalid_type(expected));
  eat();
  return parse_string_body();
}

ReadResult<std::optional<std::string>> Reader::optional_string() {
  // Any byte but 'n' goes to string(), which reports a wrong value as an invalid type for "a
  // string".
  if (peek_ws() == 'n') {
    eat();
    TORV_TRY(expect_ident("ull"));
    return std::optional<std::string>{};
  }
  TORV_ASSIGN(std::string s, string());
  return std::optional<std::string>{std::move(s)};
}

ReadResult<bool> Reader::boolean() {
  auto c = peek_ws();
  if (!c) return fail(peek_error("EOF while parsing a value"));
  if (*c == 't') {
    eat();
    TORV_TRY(expect_ident("rue"));
    return true;
  }
  if (*c == 'f') {
    eat();
    TORV_TRY(expect_ident("alse"));
    return false;
  }
  return fail(invalid_type("a boolean"));
}

ReadResult<std::uint64_t> Reader::u64() {
  TORV_ASSIGN(detail::NumberText num, number("u64"));
  const detail::IntegerText t = detail::integer_of(num);
  // A fraction, an exponent, a magnitude past 64 bits, or "-0" all count as floating point. Any
  // other negative integer, such as -5, is an invalid value.
  if (!t.fits || (t.negative && t.magnitude == 0)) return fail(floating_point(num, "u64"));
  if (t.negative) return fail(error("invalid value: integer `" + num.text + "`, expected u64"));
  return t.magnitude;
}

ReadResult<std::uint32_t> Reader::u32() {
  TORV_ASSIGN(detail::NumberText num, number("u32"));
  const detail::IntegerText t = detail::integer_of(num);
  if (!t.fits || (t.negative && t.magnitude == 0)) return fail(floating_point(num, "u32"));
  // A negative or a magnitude above 4294967295, such as 4294967296, is an invalid value rather
  // than a floating point.
  if (t.negative || t.magnitude > 0xFFFFFFFFull) {
    return fail(error("invalid value: integer `" + num.text + "`, expected u32"));
  }
  return static_cast<std::uint32_t>(t.magnitude);
}

// "-0" reads as 0 here, while the unsigned readers call it a floating point.
ReadResult<std::int64_t> Reader::i64() {
  TORV_ASSIGN(detail::NumberText num, number("i64"));
  const detail::IntegerText t = detail::integer_of(num);
  // A negative magnitude may reach kI64Max + 1, so -9223372036854775808 passes. The unsigned
  // negation 0 - magnitude, cast back, gives the signed value.
  if (!t.fits || (t.negative && t.magnitude > kI64Max + 1)) return fail(floating_point(num, "i64"));
  if (!t.negative && t.magnitude > kI64Max) {
    return fail(error("invalid value: integer `" + num.text + "`, expected i64"));
  }
  if (t.negative) return static_cast<std::int64_t>(0 - t.magnitude);
  return static_cast<std::int64_t>(t.magnitude);
}

ReadResult<double> Reader::f64() {
  TORV_ASSIGN(detail::NumberText num, number("f64"));
  return finite(num);
}

ReadStatus Reader::skip() {
  // Checks syntax by building the whole value and dropping it.
  auto v = value();
  if (!v) return fail(std::move(v).error());
  return {};
}

ReadResult<Value> Reader::value() { return value_inner(); }

// Nesting recurses through the array and object callbacks, so enter's limit bounds the recursion
// depth.
ReadResult<Value> Reader::value_inner() {
  auto c = peek_ws();
  if (!c) return fail(peek_error("EOF while parsing a value"));
  switch (*c) {
    case 'n':
      eat();
      TORV_TRY(expect_ident("ull"));
      return Value(nullptr);
    case 't':
      eat();
      TORV_TRY(expect_ident("rue"));
      return Value(true);
    case 'f':
      eat();
      TORV_TRY(expect_ident("alse"));
      return Value(false);
    case '"': {
      eat();
      TORV_ASSIGN(std::string s, parse_string_body());
      return Value(std::move(s));
    }
    case '[': {
      Value arr = Value::array();
      TORV_TRY(array([&]() -> ReadStatus {
        TORV_ASSIGN(Value item, value_inner());
        arr.push_back(std::move(item));
        return {};
      }));
      return arr;
    }
    case '{': {
      Value obj = Value::object();
      TORV_TRY(object([&](const std::string& key) -> ReadStatus {
        TORV_ASSIGN(Value item, value_inner());
        // Assignment replaces an earlier member, so with duplicate keys the last one wins.
        obj[key] = std::move(item);
        return {};
      }));
      return obj;
    }
    default: break;
  }
  if (!detail::starts_number(*c)) return fail(peek_error("expected value"));
  TORV_ASSIGN(detail::NumberText num, parse_number());
  const detail::IntegerText t = detail::integer_of(num);
  // Non-negative integers that fit become unsigned values, and negative ones within the i64 range
  // become signed. Everything else becomes a finite double: "-0", "1.0", or -9223372036854775809,
  // whose magnitude fits 64 bits but exceeds kI64Max + 1.
  if (t.fits && !t.negative) return Value(t.magnitude);
  if (t.fits && t.negative && t.magnitude != 0 && t.magnitude <= kI64Max + 1) {
    return Value(static_cast<std::int64_t>(0 - t.magnitude));
  }
  TORV_ASSIGN(double v, finite(num));
  return Value(v);
}

ReadStatus Reader::end_array() {
  auto c = peek_ws();
  if (!c) return fail(peek_error("EOF while parsing a list"));
  if (*c == ']') {
    eat();
    return {};
  }
  if (*c == ',') {
    eat();
    if (peek_ws() == ']') return fail(peek_error("trailing comma"));
  }
  return fail(peek_error("trailing characters"));
}

ReadStatus Reader::end_object() {
  auto c = peek_ws();
  if (!c) return fail(peek_error("EOF while parsing an object"));
  if (*c == '}') {
    eat();
    return {};
  }
  if (*c == ',') return fail(peek_error("trailing comma"));
  return fail(peek_error("trailing characters"));
}

// Steps over the comma before every item but the first; returns the byte the item starts
// with, or none at `close` (not consumed).
ReadResult<std::optional<unsigned char>> Reader::next_item(bool& first, char close,
                                                           std::string_view eof_text) {
  auto c = peek_ws();
  if (!c) return fail(peek_error(std::string(eof_text)));
  if (*c == close) return std::optional<unsigned char>{};
  if (*c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (!first) {
    return fail(peek_error(std::string("expected `,` or `") + close + "`"));
  }
  first = false;
  if (!c) return fail(peek_error("EOF while parsing a value"));
  if (*c == close) return fail(peek_error("trailing comma"));
  return c;
}

// Moves to the next element; false at the closing bracket (not consumed).
ReadResult<bool> Reader::next_element(bool& first) {
  TORV_ASSIGN(std::optional<unsigned char> c, next_item(first, ']', "EOF while parsing a list"));
  return c.has_value();
}

// Reads the next key, valid until the next key or name is read; none at the closing
// brace (not consumed).
ReadResult<std::optional<std::string_view>> Reader::next_key(bool& first) {
  // The key view lives in the text or in scratch_, so it holds only until the next key is read.
  TORV_ASSIGN(std::optional<unsigned char> c, next_item(first, '}', "EOF while parsing an object"));
  if (!c) return std::optional<std::string_view>{};
  if (*c != '"') return fail(peek_error("key must be a string"));
  eat();
  TORV_ASSIGN(std::string_view key, parse_string_view());
  return std::optional<std::string_view>{key};
}

ReadStatus Reader::colon() {
  auto c = peek_ws();
  if (!c) return fail(peek_error("EOF while parsing an object"));
  if (*c != ':') return fail(peek_error("expected `:`"));
  eat();
  return {};
}

ReadStatus Reader::array(FunctionRef<ReadStatus()> element, std::string_view expected) {
  auto c = peek_ws();
  if (!c) return fail(peek_error("EOF while parsing a value"));
  if (*c != '[') return fail(invalid_type(expected));
  eat();
  // enter runs after the bracket is consumed, so a depth error names the byte after the bracket.
  TORV_TRY(enter());
  bool first = true;
  while (true) {
    auto more = next_element(first);
    if (!more) return fail(std::move(more).error());
    if (!*more) break;
    TORV_TRY(element());
  }
  leave();
  return end_array();
}

ReadStatus Reader::object(FunctionRef<ReadStatus(const std::string&)> member,
                          std::string_view expected,
                          FunctionRef<ReadStatus(const std::string&)> check_key) {
  auto c = peek_ws();
  if (!c) return fail(peek_error("EOF while parsing a value"));
  if (*c != '{') return fail(invalid_type(expected));
  eat();
  TORV_TRY(enter());
  bool first = true;
  while (true) {
    TORV_ASSIGN(std::optional<std::string_view> key_view, next_key(first));
    if (!key_view) break;
    // The member may read nested keys, so it gets a copy of its own.
    const std::string key(*key_view);
    // check_key runs before the colon is read, so its errors sit at the key's closing quote and it
    // can reject a key before its value is looked at.
    if (check_key) TORV_TRY(check_key(key));
    TORV_TRY(colon());
    TORV_TRY(member(key));
  }
  leave();
  return end_object();
}

ReadStatus Reader::end() {
  // Any byte left after white space fails, and it is named as the next byte.
  if (peek_ws()) return fail(peek_error("trailing characters"));
  return {};
}

Result<Value> parse(std::string_view text, LoneSurrogates lone) {
  // Reads one generic value; read_document then requires only white space after it.
  return read_document<Value>(
      text, [](Reader& r) { return r.value(); }, lone);
}

}  // namespace torv::json
