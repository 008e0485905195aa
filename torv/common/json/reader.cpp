#include "common/json/reader.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "common/json/writer.h"
#include "common/text.h"

namespace torv::json {

std::string ReadError::text() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

Reader::Reader(std::string_view text) : text_(text) {}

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

ReadError Reader::peek_error(std::string message) const {
  return error_at(pos_ < text_.size() ? pos_ + 1 : pos_, std::move(message));
}

std::optional<unsigned char> Reader::peek() const {
  if (pos_ >= text_.size()) return std::nullopt;
  return static_cast<unsigned char>(text_[pos_]);
}

std::optional<unsigned char> Reader::peek_ws() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
  return peek();
}

ReadStatus Reader::enter() {
  if (--depth_left_ == 0) return fail(peek_error("recursion limit exceeded"));
  return {};
}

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

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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
  std::string out;
  while (true) {
    size_t start = pos_;
    while (pos_ < text_.size()) {
      unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++pos_;
    }
    out.append(text_.substr(start, pos_ - start));
    auto c = peek();
    if (!c) return fail(error("EOF while parsing a string"));
    if (*c == '"') {
      eat();
      return out;
    }
    if (*c < 0x20) {
      eat();
      return fail(error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    if (*c >= 0x80) {
      size_t len = text::utf8_sequence_length(text_.substr(pos_));
      if (len == 0) {
        eat();
        return fail(error("invalid unicode code point"));
      }
      out.append(text_.substr(pos_, len));
      pos_ += len;
      continue;
    }
    eat();  // backslash
    auto esc = peek();
    if (!esc) return fail(error("EOF while parsing a string"));
    eat();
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
        auto read_hex4 = [&]() -> ReadResult<std::uint32_t> {
          std::uint32_t v = 0;
          for (int i = 0; i < 4; ++i) {
            auto h = peek();
            if (!h) return fail(error("EOF while parsing a string"));
            eat();
            int d = hex_value(*h);
            if (d < 0) return fail(error("invalid escape"));
            v = v * 16 + static_cast<std::uint32_t>(d);
          }
          return v;
        };
        TORV_ASSIGN(std::uint32_t cp, read_hex4());
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(error("invalid unicode code point"));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (text_.substr(pos_, 2) != "\\u") {
            return fail(error("lone leading surrogate in hex escape"));
          }
          pos_ += 2;
          TORV_ASSIGN(std::uint32_t low, read_hex4());
          if (low < 0xDC00 || low > 0xDFFF) return fail(error("lone leading surrogate in hex escape"));
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default:
        return fail(error("invalid escape"));
    }
  }
}

// The cursor is at '-' or a digit.
ReadStatus Reader::parse_number_text(std::string& out, bool& is_integer) {
  size_t start = pos_;
  is_integer = true;
  auto digit = [&]() { auto c = peek(); return c && *c >= '0' && *c <= '9'; };
  if (peek() == '-') eat();
  if (!digit()) {
    if (!peek()) return fail(error("EOF while parsing a value"));
    return fail(peek_error("invalid number"));
  }
  if (peek() == '0') {
    eat();
    if (digit()) return fail(peek_error("invalid number"));
  } else {
    while (digit()) eat();
  }
  if (peek() == '.') {
    is_integer = false;
    eat();
    if (!digit()) {
      if (!peek()) return fail(error("EOF while parsing a value"));
      return fail(peek_error("invalid number"));
    }
    while (digit()) eat();
  }
  if (peek() == 'e' || peek() == 'E') {
    is_integer = false;
    eat();
    if (peek() == '+' || peek() == '-') eat();
    if (!digit()) {
      if (!peek()) return fail(error("EOF while parsing a value"));
      return fail(peek_error("invalid number"));
    }
    while (digit()) eat();
  }
  out.assign(text_.substr(start, pos_ - start));
  return {};
}

// Consumes the value at the cursor and describes it for an invalid-type text.
ReadError Reader::invalid_type(std::string_view expected) {
  auto c = peek_ws();
  std::string found;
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
      if (*c == '-' || (*c >= '0' && *c <= '9')) {
        std::string num;
        bool is_int = false;
        if (auto s = parse_number_text(num, is_int); !s) return s.error();
        if (is_int) return error("invalid type: integer `" + num + "`" + tail);
        return error("invalid type: floating point `" + format_double(std::strtod(num.c_str(), nullptr)) + "`" + tail);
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

namespace {

// An integer literal's value: its kind, or that it does not fit 64 bits.
struct IntegerText {
  bool negative = false;
  bool fits = false;
  std::uint64_t magnitude = 0;
};

IntegerText integer_of(const std::string& num) {
  IntegerText t;
  t.negative = num[0] == '-';
  const char* p = num.c_str() + (t.negative ? 1 : 0);
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(p, &end, 10);
  t.fits = errno != ERANGE;
  t.magnitude = v;
  return t;
}

}  // namespace

ReadResult<std::uint64_t> Reader::u64() {
  auto c = peek_ws();
  if (!c) return fail(peek_error("EOF while parsing a value"));
  if (*c != '-' && !(*c >= '0' && *c <= '9')) return fail(invalid_type("u64"));
  std::string num;
  bool is_int = false;
  TORV_TRY(parse_number_text(num, is_int));
  IntegerText t = integer_of(num);
  if (!is_int || !t.fits || (t.negative && t.magnitude == 0)) {
    return fail(error("invalid type: floating point `" +
                      format_double(std::strtod(num.c_str(), nullptr)) + "`, expected u64"));
  }
  if (t.negative) return fail(error("invalid value: integer `" + num + "`, expected u64"));
  return t.magnitude;
}

ReadResult<std::uint32_t> Reader::u32() {
  auto c = peek_ws();
  if (!c) return fail(peek_error("EOF while parsing a value"));
  if (*c != '-' && !(*c >= '0' && *c <= '9')) return fail(invalid_type("u32"));
  std::string num;
  bool is_int = false;
  TORV_TRY(parse_number_text(num, is_int));
  IntegerText t = integer_of(num);
  if (!is_int || !t.fits || (t.negative && t.magnitude == 0)) {
    return fail(error("invalid type: floating point `" +
                      format_double(std::strtod(num.c_str(), nullptr)) + "`, expected u32"));
  }
  if (t.negative || t.magnitude > 0xFFFFFFFFull) {
    return fail(error("invalid value: integer `" + num + "`, expected u32"));
  }
  return static_cast<std::uint32_t>(t.magnitude);
}

ReadResult<std::int64_t> Reader::i64() {
  auto c = peek_ws();
  if (!c) return fail(peek_error("EOF while parsing a value"));
  if (*c != '-' && !(*c >= '0' && *c <= '9')) return fail(invalid_type("i64"));
  std::string num;
  bool is_int = false;
  TORV_TRY(parse_number_text(num, is_int));
  IntegerText t = integer_of(num);
  if (!is_int || !t.fits || (t.negative && t.magnitude == 0)) {
    if (t.negative && t.magnitude == 0 && is_int) return std::int64_t{0};
    return fail(error("invalid type: floating point `" +
                      format_double(std::strtod(num.c_str(), nullptr)) + "`, expected i64"));
  }
  if (!t.negative && t.magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return fail(error("invalid value: integer `" + num + "`, expected i64"));
  }
  if (t.negative && t.magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
    return fail(error("invalid type: floating point `" +
                      format_double(std::strtod(num.c_str(), nullptr)) + "`, expected i64"));
  }
  if (t.negative) return static_cast<std::int64_t>(0 - t.magnitude);
  return static_cast<std::int64_t>(t.magnitude);
}

ReadResult<double> Reader::f64() {
  auto c = peek_ws();
  if (!c) return fail(peek_error("EOF while parsing a value"));
  if (*c != '-' && !(*c >= '0' && *c <= '9')) return fail(invalid_type("f64"));
  std::string num;
  bool is_int = false;
  TORV_TRY(parse_number_text(num, is_int));
  double v = std::strtod(num.c_str(), nullptr);
  if (!std::isfinite(v)) return fail(error("number out of range"));
  return v;
}

ReadStatus Reader::skip() {
  auto v = value();
  if (!v) return fail(std::move(v).error());
  return {};
}

ReadResult<Value> Reader::value() { return value_inner(); }

ReadResult<Value> Reader::value_inner() {
  auto c = peek_ws();
  if (!c) return fail(peek_error("EOF while parsing a value"));
  switch (*c) {
    case 'n': eat(); TORV_TRY(expect_ident("ull")); return Value(nullptr);
    case 't': eat(); TORV_TRY(expect_ident("rue")); return Value(true);
    case 'f': eat(); TORV_TRY(expect_ident("alse")); return Value(false);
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
        obj[key] = std::move(item);
        return {};
      }));
      return obj;
    }
    default:
      break;
  }
  if (*c != '-' && !(*c >= '0' && *c <= '9')) return fail(peek_error("expected value"));
  std::string num;
  bool is_int = false;
  TORV_TRY(parse_number_text(num, is_int));
  IntegerText t = integer_of(num);
  if (is_int && t.fits && !t.negative) return Value(t.magnitude);
  if (is_int && t.fits && t.negative && t.magnitude != 0 &&
      t.magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
    return Value(static_cast<std::int64_t>(0 - t.magnitude));
  }
  double v = std::strtod(num.c_str(), nullptr);
  if (!std::isfinite(v)) return fail(error("number out of range"));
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

// Moves to the next element; false at the closing bracket (not consumed).
ReadResult<bool> Reader::next_element(bool& first) {
  auto c = peek_ws();
  if (!c) return fail(peek_error("EOF while parsing a list"));
  if (*c == ']') return false;
  if (*c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (!first) {
    return fail(peek_error("expected `,` or `]`"));
  }
  first = false;
  if (!c) return fail(peek_error("EOF while parsing a value"));
  if (*c == ']') return fail(peek_error("trailing comma"));
  return true;
}

// Reads the next key; none at the closing brace (not consumed).
ReadResult<std::optional<std::string>> Reader::next_key(bool& first) {
  auto c = peek_ws();
  if (!c) return fail(peek_error("EOF while parsing an object"));
  if (*c == '}') return std::optional<std::string>{};
  if (*c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (!first) {
    return fail(peek_error("expected `,` or `}`"));
  }
  first = false;
  if (!c) return fail(peek_error("EOF while parsing a value"));
  if (*c == '}') return fail(peek_error("trailing comma"));
  if (*c != '"') return fail(peek_error("key must be a string"));
  eat();
  TORV_ASSIGN(std::string key, parse_string_body());
  return std::optional<std::string>{std::move(key)};
}

ReadStatus Reader::colon() {
  auto c = peek_ws();
  if (!c) return fail(peek_error("EOF while parsing an object"));
  if (*c != ':') return fail(peek_error("expected `:`"));
  eat();
  return {};
}

ReadStatus Reader::array(const std::function<ReadStatus()>& element, std::string_view expected) {
  auto c = peek_ws();
  if (!c) return fail(peek_error("EOF while parsing a value"));
  if (*c != '[') return fail(invalid_type(expected));
  eat();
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

ReadStatus Reader::object(const std::function<ReadStatus(const std::string&)>& member,
                          std::string_view expected,
                          const std::function<ReadStatus(const std::string&)>& check_key) {
  auto c = peek_ws();
  if (!c) return fail(peek_error("EOF while parsing a value"));
  if (*c != '{') return fail(invalid_type(expected));
  eat();
  TORV_TRY(enter());
  bool first = true;
  while (true) {
    TORV_ASSIGN(std::optional<std::string> key, next_key(first));
    if (!key) break;
    if (check_key) TORV_TRY(check_key(*key));
    TORV_TRY(colon());
    TORV_TRY(member(*key));
  }
  leave();
  return end_object();
}

std::string Reader::unknown_variant(std::string_view name,
                                    const std::vector<std::string_view>& names) {
  std::string out = "unknown variant `" + std::string(name) + "`, expected ";
  if (names.empty()) return out + "one of ";
  if (names.size() == 1) return out + "`" + std::string(names[0]) + "`";
  out += "one of ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += "`" + std::string(names[i]) + "`";
  }
  return out;
}

ReadResult<size_t> Reader::variant(const std::vector<std::string_view>& names) {
  auto find = [&](const std::string& name) -> ReadResult<size_t> {
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
    return fail(error(unknown_variant(name, names)));
  };
  auto c = peek_ws();
  if (!c) return fail(peek_error("EOF while parsing a value"));
  if (*c == '"') {
    eat();
    TORV_ASSIGN(std::string name, parse_string_body());
    return find(name);
  }
  if (*c != '{') return fail(invalid_type("variant identifier"));
  eat();
  TORV_TRY(enter());
  bool first = true;
  TORV_ASSIGN(std::optional<std::string> key, next_key(first));
  if (!key) return fail(peek_error("expected value"));
  TORV_ASSIGN(size_t index, find(*key));
  TORV_TRY(colon());
  auto n = peek_ws();
  if (n != 'n') return fail(invalid_type("unit"));
  eat();
  TORV_TRY(expect_ident("ull"));
  leave();
  auto close = peek_ws();
  if (!close) return fail(error("EOF while parsing an object"));
  if (*close != '}') return fail(error("expected value"));
  eat();
  return index;
}

ReadStatus Reader::record(const RecordShape& shape,
                          const std::function<ReadStatus(size_t)>& field) {
  std::string expected = "struct " + std::string(shape.name);
  auto c = peek_ws();
  if (!c) return fail(peek_error("EOF while parsing a value"));
  if (*c == '[') {
    eat();
    TORV_TRY(enter());
    bool first = true;
    for (size_t i = 0; i < shape.fields.size(); ++i) {
      TORV_ASSIGN(bool more, next_element(first));
      if (!more) {
        if (i < shape.min_elements) {
          leave();
          TORV_TRY(end_array());
          return fail(error("invalid length " + std::to_string(i) + ", expected " + expected +
                            " with " + std::to_string(shape.fields.size()) + " elements"));
        }
        break;
      }
      TORV_TRY(field(i));
    }
    leave();
    return end_array();
  }
  if (*c != '{') return fail(invalid_type(expected));
  eat();
  TORV_TRY(enter());
  std::vector<bool> seen(shape.fields.size(), false);
  bool first = true;
  while (true) {
    TORV_ASSIGN(std::optional<std::string> key, next_key(first));
    if (!key) break;
    size_t index = shape.fields.size();
    for (size_t i = 0; i < shape.fields.size(); ++i) {
      if (shape.fields[i] == *key) index = i;
    }
    if (index < shape.fields.size() && seen[index]) {
      peek_ws();
      return fail(error("duplicate field `" + *key + "`"));
    }
    TORV_TRY(colon());
    if (index == shape.fields.size()) {
      TORV_TRY(skip());
      continue;
    }
    seen[index] = true;
    TORV_TRY(field(index));
  }
  leave();
  TORV_TRY(end_object());
  for (size_t i = 0; i < shape.fields.size(); ++i) {
    if (!seen[i] && i < shape.required.size() && shape.required[i]) {
      return fail(error("missing field `" + std::string(shape.fields[i]) + "`"));
    }
  }
  return {};
}

ReadStatus Reader::end() {
  if (peek_ws()) return fail(peek_error("trailing characters"));
  return {};
}

Result<Value> parse(std::string_view text) {
  return read_document<Value>(text, [](Reader& r) { return r.value(); });
}

}  // namespace torv::json
