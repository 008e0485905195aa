#pragma once
// The assembled correction engine: language data with the protected terms and the
// deletion index, the user's profile, scoring settings, cost factors and the alias map.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "drel/engine/distance/edit_ops.h"
#include "drel/engine/language/vocab.h"
#include "drel/engine/profile/profile.h"

namespace torv::drel::engine {

// Holds the scoring settings; only the benchmark changes them after assembly.
struct EngineConfig {
  double cost_weight = 3.0;
  double freq_weight = 0.35;
  double context_weight = 0.1;
  double bigram_weight = 0.6;
  double alias_bonus = 6.0;
  double weak_alias_bonus = 2.0;
  double skeleton_bonus = 1.0;
  double unknown_keep_score = -4.5;
  double known_keep_base = 2.0;
  std::uint64_t rare_freq = 30;
  double real_word_max_cost = 0.9;
  double keep_real_bonus = 6.0;
  double zero_freq_penalty = -2.0;
  bool zero_freq_keep_penalty = true;
};

// Describes one replacement that the alias map offers for a key.
struct AliasTarget {
  std::string canonical;  // the replacement text; it may hold spaces
  bool requires_context = false;
  bool operator==(const AliasTarget& other) const {
    return canonical == other.canonical && requires_context == other.requires_context;
  }
};

// Describes one row of the built-in table of chat abbreviations.
struct BuiltinAlias {
  const char* abbreviation;
  const char* expansion;
  bool requires_context;
};

// Maps an exact text to its replacements, in the order they were added.
using AliasMap = std::unordered_map<std::string, std::vector<AliasTarget>>;

// Holds everything candidate search and text analysis read; read only after assembly.
struct Engine {
  Vocab vocab;
  Profile profile;
  EngineConfig config;
  AliasMap aliases;
  double fallback_cost = 1.0;
  CostFactors cost_factors;
  CostFactors skeleton_cost_factors;
  bool exhaustive = false;
};

// Returns the 40 built-in abbreviations in the order they enter the alias map.
const std::vector<BuiltinAlias>& builtin_aliases();

// Assembles the engine from `vocab` and `profile`, using the cache folder of the
// environment for the deletion index; never fails.
Engine build_engine(Vocab vocab, Profile profile);
// Assembles the engine with the deletion-index cache in `cache_folder` (none: no cache).
Engine build_engine(Vocab vocab, Profile profile, const std::optional<std::string>& cache_folder);

}  // namespace torv::drel::engine
