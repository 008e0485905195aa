#pragma once
// JSON text output: pretty (two-space indent) and compact, with the system's string
// escapes and number forms. nlohmann's own dump() is never used for output.

#include <string>
#include <string_view>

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

}  // namespace torv::json
