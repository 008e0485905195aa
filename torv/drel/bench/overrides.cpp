#include "drel/bench/overrides.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/sys/env.h"

namespace torv::drel::bench {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns the number of digits at the start of `s`.
std::size_t digit_run(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && is_digit(s[n])) ++n;
  return n;
}

// Returns true when `s` is [+-] digits [. digits] [(e|E) [+-] digits] with a digit in the mantissa.
bool is_decimal_number(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  std::size_t whole = digit_run(s);
  s.remove_prefix(whole);
  std::size_t fraction = 0;
  if (!s.empty() && s[0] == '.') {
    s.remove_prefix(1);
    fraction = digit_run(s);
    s.remove_prefix(fraction);
  }
  if (whole + fraction == 0) return false;
  if (s.empty()) return true;
  if (s[0] != 'e' && s[0] != 'E') return false;
  s.remove_prefix(1);
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  std::size_t exponent = digit_run(s);
  return exponent > 0 && exponent == s.size();
}

}  // namespace

std::optional<std::uint64_t> parse_u64_override(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty() || digit_run(text) != text.size()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<double> parse_double_override(std::string_view text) {
  if (!is_decimal_number(text)) return std::nullopt;
  // The grammar check leaves strtod only plain decimal text, which the C locale reads
  // the same on every platform; a tiny value may underflow to zero, which is accepted.
  std::string copy(text);
  double value = std::strtod(copy.c_str(), nullptr);
  // An overflow gives infinity, which would make every candidate score meaningless.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

BenchOverrides overrides_from(const VariableLookup& value_of) {
  auto double_of = [&](const char* name) -> std::optional<double> {
    auto value = value_of(name);
    if (!value) return std::nullopt;
    return parse_double_override(*value);
  };
  BenchOverrides overrides;
  overrides.exhaustive = value_of("DREL_EXHAUSTIVE").has_value();
  if (auto value = value_of("DREL_RARE_FREQ")) overrides.rare_freq = parse_u64_override(*value);
  overrides.fallback_cost = double_of("DREL_FALLBACK_COST");
  overrides.keep_real_bonus = double_of("DREL_KEEP_REAL");
  overrides.real_word_max_cost = double_of("DREL_REAL_MAX");
  overrides.context_weight = double_of("DREL_CTX");
  return overrides;
}

BenchOverrides overrides_from_env() {
  return overrides_from([](const char* name) { return sys::env_value(name); });
}

void apply_overrides(engine::Engine& engine, const BenchOverrides& overrides) {
  engine.exhaustive = overrides.exhaustive;
  if (overrides.rare_freq) engine.config.rare_freq = *overrides.rare_freq;
  if (overrides.fallback_cost) engine.fallback_cost = *overrides.fallback_cost;
  if (overrides.keep_real_bonus) engine.config.keep_real_bonus = *overrides.keep_real_bonus;
  if (overrides.real_word_max_cost)
    engine.config.real_word_max_cost = *overrides.real_word_max_cost;
  if (overrides.context_weight) engine.config.context_weight = *overrides.context_weight;
}

}  // namespace torv::drel::bench
