#pragma once
// Lone surrogate escapes: "\ud83d" without its other half. A lenient read keeps each as
// its three-byte generalised UTF-8 form (0xED, 0xA0-0xBF, a continuation byte), which no
// valid UTF-8 holds, so a form is never taken for a character. Text cut at a UTF-16
// index arrives with such halves, and a reader of its pieces can join them again.

#include <optional>
#include <string>
#include <string_view>

#include "common/json/value.h"

namespace torv::json {

// Says how a reader treats a lone surrogate escape.
enum class LoneSurrogates {
  Reject,  // a reading error, as JSON text of valid Unicode requires
  Keep,    // kept as its generalised UTF-8 form, for the caller to join or replace
};

// Returns true for a leading (high) surrogate code unit.
inline bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
// Returns true for a trailing (low) surrogate code unit.
inline bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Returns the surrogate whose form starts `s`, or none.
std::optional<char16_t> surrogate_form_at(std::string_view s);
// Returns the UTF-8 of the character that `high` and `low` encode together.
std::string joined_surrogates(char16_t high, char16_t low);
// Returns `s` with each surrogate form replaced by U+FFFD.
std::string replace_surrogate_forms(std::string_view s);
// Replaces the surrogate forms in every string and key within `value` by U+FFFD.
void replace_surrogate_forms(Value& value);

}  // namespace torv::json
