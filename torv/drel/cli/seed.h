#pragma once
// The part of the seed lexicon that init-profile reads: protected terms and entries.

#include <string>
#include <vector>

#include "common/json/value.h"

namespace torv::drel::cli {

// Holds one seed example: a spelling as written and what was meant.
struct SeedEntry {
  std::string observed;
  std::string canonical;
  std::string source;  // "illustrative" marks a made-up example; empty when absent
  bool requires_context = false;
};

// Holds the protected terms and well-formed entries of a seed lexicon, in file order.
struct SeedLexicon {
  std::vector<std::string> protected_terms;  // duplicates kept
  std::vector<SeedEntry> entries;
};

// Returns the seed lexicon held in `document`: string items of "protected_terms_seed"
// and the objects of "entries" whose "observed" and "canonical" are strings. Members of
// another kind count as empty.
SeedLexicon seed_from_value(const json::Value& document);

}  // namespace torv::drel::cli
