/*
 * Produces JSON text in two layouts from one recursive writer, write_value, which serves both
 * Value (keys in byte order) and OrderedValue (insertion order). Compact mode drops line breaks
 * and the space after colons. PrettyStream emits the same pretty layout call by call: a stack of
 * per-bracket "nothing yet" flags decides commas and breaks. Its buffer goes out in blocks of 64
 * KiB or more, and the rest only when flush is called.
 */
#include "common/json/writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace torv::json {

void append_string(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    // The byte is unsigned, so bytes of 0x80 and above skip the control check and pass through
    // untouched.
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

std::string format_double(double x) {
  if (!std::isfinite(x)) return "null";
  // Zero is handled here because the steps below would print it as 0e0.
  if (x == 0.0) return std::signbit(x) ? "-0.0" : "0.0";
  // Shortest digits in scientific form, e.g. "1.2345e-07"; then lay them out.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  bool negative = sci[0] == '-';
  if (negative) sci.erase(0, 1);
  size_t e_pos = sci.find('e');
  std::string digits = sci.substr(0, e_pos);
  // atoi reads the signed exponent, "+03" as 3 or "-07" as -7.
  int exponent = std::atoi(sci.c_str() + e_pos + 1);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  std::string out = negative ? "-" : "";
  double ax = std::fabs(x);
  // For example, 1234.5 has digits 12345 and point 4, giving 1234.5; 100 has digits 1 and point 3,
  // giving 100.0; 0.00012 has digits 12 and point -3, giving 0.00012.
  if (ax >= 1e-5 && ax < 1e16) {
    int point = exponent + 1;  // digits before the decimal point
    if (point <= 0) {
      out += "0.";
      out.append(static_cast<size_t>(-point), '0');
      out += digits;
    } else if (static_cast<size_t>(point) >= digits.size()) {
      out += digits;
      out.append(static_cast<size_t>(point) - digits.size(), '0');
      out += ".0";
    } else {
      out += digits.substr(0, static_cast<size_t>(point));
      out += '.';
      out += digits.substr(static_cast<size_t>(point));
    }
  } else {
    // Outside that range the text is one leading digit, a point only if more digits remain, and a
    // bare exponent: 1.5e-7 stays 1.5e-7, and 1e16 gives 1e16.
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(exponent);
  }
  return out;
}

namespace {

template <class J>
void write_value(std::string& out, const J& v, int indent, bool pretty) {
  // Indentation is two spaces per level, and compact output writes no line breaks at all.
  auto newline = [&](int level) {
    if (!pretty) return;
    out.push_back('\n');
    out.append(static_cast<size_t>(level) * 2, ' ');
  };
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: out += "null"; break;
    case nlohmann::json::value_t::boolean: out += v.template get<bool>() ? "true" : "false"; break;
    case nlohmann::json::value_t::number_unsigned:
      out += std::to_string(v.template get<std::uint64_t>());
      break;
    case nlohmann::json::value_t::number_integer:
      out += std::to_string(v.template get<std::int64_t>());
      break;
    case nlohmann::json::value_t::number_float:
      out += format_double(v.template get<double>());
      break;
    case nlohmann::json::value_t::string:
      append_string(out, v.template get_ref<const std::string&>());
      break;
    case nlohmann::json::value_t::binary: out += "null"; break;
    case nlohmann::json::value_t::array: {
      // Empty containers stay on one line, with no inner break.
      if (v.empty()) {
        out += "[]";
        break;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& item : v) {
        if (!first) out.push_back(',');
        first = false;
        newline(indent + 1);
        write_value(out, item, indent + 1, pretty);
      }
      newline(indent);
      out.push_back(']');
      break;
    }
    case nlohmann::json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        break;
      }
      out.push_back('{');
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        newline(indent + 1);
        append_string(out, it.key());
        out += pretty ? ": " : ":";
        write_value(out, it.value(), indent + 1, pretty);
      }
      newline(indent);
      out.push_back('}');
      break;
    }
  }
}

template <class J>
std::string write_with(const J& v, bool pretty) {
  std::string out;
  write_value(out, v, 0, pretty);
  return out;
}

}  // namespace

std::string write_pretty(const Value& v) { return write_with(v, true); }

void PrettyStream::newline(size_t level) {
  buf_.push_back('\n');
  buf_.append(level * 2, ' ');
}

void PrettyStream::before_value() {
  // A key has just written ": ", so the value follows on the same line.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // At top level a value needs no separator. Inside a bracket the first value gets only a line
  // break, and later ones get a comma first.
  if (empty_.empty()) return;
  if (!empty_.back()) buf_.push_back(',');
  empty_.back() = false;
  newline(empty_.size());
}

void PrettyStream::spill() {
  // Written out in blocks, so the buffer stays small whatever the size of the result.
  if (buf_.size() >= (64u << 10)) flush();
}

void PrettyStream::open(char bracket) {
  before_value();
  buf_.push_back(bracket);
  empty_.push_back(true);
}

void PrettyStream::close(char bracket) {
  bool was_empty = empty_.back();
  empty_.pop_back();
  // Non-empty brackets close on their own line at the outer depth, matching write_value's closing
  // break.
  if (!was_empty) newline(empty_.size());
  buf_.push_back(bracket);
  spill();
}

// An object must be open, since empty_.back() is read.
void PrettyStream::key(std::string_view k) {
  if (!empty_.back()) buf_.push_back(',');
  empty_.back() = false;
  newline(empty_.size());
  append_string(buf_, k);
  buf_ += ": ";
  after_key_ = true;
}

void PrettyStream::string(std::string_view s) {
  before_value();
  append_string(buf_, s);
  spill();
}

void PrettyStream::number(std::uint64_t n) {
  before_value();
  buf_ += std::to_string(n);
}

void PrettyStream::number(double x) {
  before_value();
  buf_ += format_double(x);
}

void PrettyStream::boolean(bool b) {
  before_value();
  buf_ += b ? "true" : "false";
}

void PrettyStream::value(const Value& v) {
  before_value();
  // The indent equals the current depth, so the value's inner lines sit one level deeper, as
  // write_value lays out nesting.
  write_value(buf_, v, static_cast<int>(empty_.size()), true);
  spill();
}

bool PrettyStream::flush() {
  out_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
  buf_.clear();
  // Reports the stream's state after writing, so a failure from an earlier flush also shows.
  return static_cast<bool>(out_);
}
std::string write_pretty(const OrderedValue& v) { return write_with(v, true); }
std::string write_compact(const Value& v) { return write_with(v, false); }
std::string write_compact(const OrderedValue& v) { return write_with(v, false); }

}  // namespace torv::json
