#pragma once
// JSON text output: pretty (two-space indent) and compact, with the system's string
// escapes and number forms. nlohmann's own dump() is never used for output.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.h"

namespace torv::json {

// Returns `v` as pretty text: two-space indent, no trailing line feed.
std::string write_pretty(const Value& v);
// Returns `v` as pretty text, members in insertion order.
std::string write_pretty(const OrderedValue& v);
// Returns `v` as compact text with no white space.
std::string write_compact(const Value& v);
// Returns `v` as compact text, members in insertion order.
std::string write_compact(const OrderedValue& v);

// Appends `s` as a quoted JSON string.
void append_string(std::string& out, std::string_view s);
// Returns the text of a double: shortest round-trip digits, plain between 1e-5 and
// 1e16 (always with a fraction), else mantissa "e" exponent; "null" when not finite.
std::string format_double(double x);

// Writes pretty text piece by piece to a stream, byte for byte as write_pretty gives the
// same value, so a large result never sits whole in memory.
class PrettyStream {
 public:
  // Starts writing to `out`.
  explicit PrettyStream(std::ostream& out) : out_(out) {}

  // Opens an object.
  void begin_object() { open('{'); }
  // Closes the innermost object.
  void end_object() { close('}'); }
  // Opens a list.
  void begin_array() { open('['); }
  // Closes the innermost list.
  void end_array() { close(']'); }
  // Writes the key of the next object member.
  void key(std::string_view k);
  // Writes a string value.
  void string(std::string_view s);
  // Writes an unsigned number.
  void number(std::uint64_t n);
  // Writes a double as format_double does ("null" when not finite).
  void number(double x);
  // Writes true or false.
  void boolean(bool b);
  // Writes a whole value.
  void value(const Value& v);
  // Writes out what is held; returns false when the stream could not take it.
  bool flush();

 private:
  void open(char bracket);
  void close(char bracket);
  void before_value();
  void newline(size_t level);
  void spill();

  std::ostream& out_;
  std::string buf_;
  std::vector<bool> empty_;  // per open bracket: nothing written inside yet
  bool after_key_ = false;
};

}  // namespace torv::json
