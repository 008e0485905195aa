/*
 * Finds and replaces the three-byte forms that a lenient read leaves for lone surrogates.
 * surrogate_form_at recognises one form at the start of a view, and joined_surrogates turns a
 * high/low pair into one character. The replace overloads scan one string, or walk a whole value's
 * strings and keys.
 */
#include "common/json/surrogates.h"

#include <cstdint>
#include <utility>

#include "common/text.h"

namespace torv::json {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::optional<char16_t> surrogate_form_at(std::string_view s) {
  if (s.size() < 3) return std::nullopt;
  auto b0 = static_cast<unsigned char>(s[0]);
  auto b1 = static_cast<unsigned char>(s[1]);
  auto b2 = static_cast<unsigned char>(s[2]);
  if (b0 != 0xED || b1 < 0xA0 || b1 > 0xBF || (b2 & 0xC0) != 0x80) return std::nullopt;
  // The bits come from the low six of each trailing byte: ED A0 BD gives 0xD000 | 0x800 | 0x3D =
  // 0xD83D.
  return static_cast<char16_t>(0xD000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
}

std::string joined_surrogates(char16_t high, char16_t low) {
  // Expects a high unit, then a low one: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
  // 0x1F600.
  std::uint32_t cp = 0x10000 + ((static_cast<std::uint32_t>(high) - 0xD800) << 10) +
                     (static_cast<std::uint32_t>(low) - 0xDC00);
  std::string out;
  text::append_utf8(out, cp);
  return out;
}

std::string replace_surrogate_forms(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (surrogate_form_at(s.substr(i))) {
      out += kReplacement;
      i += 3;
    } else {
      out.push_back(s[i]);
      ++i;
    }
  }
  return out;
}

void replace_surrogate_forms(Value& value) {
  if (value.is_string()) {
    auto& s = value.get_ref<std::string&>();
    if (!text::is_valid_utf8(s)) s = replace_surrogate_forms(s);
    return;
  }
  if (value.is_array()) {
    for (Value& element : value) replace_surrogate_forms(element);
    return;
  }
  if (!value.is_object()) return;
  bool odd_key = false;
  for (auto it = value.begin(); it != value.end(); ++it) {
    replace_surrogate_forms(it.value());
    odd_key = odd_key || !text::is_valid_utf8(it.key());
  }
  if (!odd_key) return;
  // Keys are the map's order, so a key that changes means a new object.
  Value fixed = Value::object();
  for (auto it = value.begin(); it != value.end(); ++it) {
    // Keys that become equal after replacement collide, and the one iterated later wins.
    fixed[replace_surrogate_forms(it.key())] = std::move(it.value());
  }
  value = std::move(fixed);
}

}  // namespace torv::json
