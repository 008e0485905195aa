#pragma once
// The environment overrides of the scoring settings that the benchmark applies to its
// baseline and personal engines (never to the full engine).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "drel/engine/engine.h"

namespace torv::drel::bench {

// The overrides found in the environment; an absent member leaves the setting alone.
struct BenchOverrides {
  bool exhaustive = false;                   // DREL_EXHAUSTIVE present, whatever its value
  std::optional<std::uint64_t> rare_freq;    // DREL_RARE_FREQ
  std::optional<double> fallback_cost;       // DREL_FALLBACK_COST
  std::optional<double> keep_real_bonus;     // DREL_KEEP_REAL
  std::optional<double> real_word_max_cost;  // DREL_REAL_MAX
  std::optional<double> context_weight;      // DREL_CTX
};

// Returns the value of an optional "+" and decimal digits only, or none (also on overflow).
std::optional<std::uint64_t> parse_u64_override(std::string_view text);

// Returns the value of a plain decimal number with optional sign, fraction and exponent,
// or none for any other text and for a value that is not finite.
std::optional<double> parse_double_override(std::string_view text);

// Gives the value of an environment variable by name, or none when it is unset.
using VariableLookup = std::function<std::optional<std::string>(const char*)>;

// Returns the overrides that the variables' values name; an empty value counts as present.
BenchOverrides overrides_from(const VariableLookup& value_of);
// Returns the overrides of the current environment.
BenchOverrides overrides_from_env();

// Sets the engine's settings named by `overrides`; `exhaustive` is always set.
void apply_overrides(engine::Engine& engine, const BenchOverrides& overrides);

}  // namespace torv::drel::bench
