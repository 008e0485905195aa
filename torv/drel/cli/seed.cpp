/*
 * Builds a SeedLexicon from a parsed JSON document. It reads the optional "protected_terms_seed"
 * array and the "entries" array, and skips any item of the wrong kind instead of failing.
 */
#include "drel/cli/seed.h"

#include "common/json/members.h"

namespace torv::drel::cli {

using json::array_member;
using json::string_member;

SeedLexicon seed_from_value(const json::Value& document) {
  SeedLexicon seed;
  // A document that is not an object gives an empty lexicon, not an error.
  if (!document.is_object()) return seed;
  if (const json::Value* terms = array_member(document, "protected_terms_seed")) {
    for (const json::Value& item : *terms) {
      if (item.is_string()) seed.protected_terms.push_back(item.get<std::string>());
    }
  }
  const json::Value* entries = array_member(document, "entries");
  // When "entries" is missing, the protected terms already read are still returned.
  if (entries == nullptr) return seed;
  for (const json::Value& item : *entries) {
    if (!item.is_object()) continue;
    const std::string* observed = string_member(item, "observed");
    const std::string* canonical = string_member(item, "canonical");
    if (observed == nullptr || canonical == nullptr) continue;
    // Source starts empty and requires_context starts false. Each is overwritten only when its
    // member is present with the right type.
    SeedEntry entry{*observed, *canonical, "", false};
    if (const std::string* source = string_member(item, "source")) entry.source = *source;
    auto flag = item.find("requires_context");
    // A "requires_context" that is not a boolean is ignored, so the entry keeps false.
    if (flag != item.end() && flag->is_boolean()) entry.requires_context = flag->get<bool>();
    seed.entries.push_back(std::move(entry));
  }
  return seed;
}

}  // namespace torv::drel::cli
