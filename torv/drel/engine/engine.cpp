/*
 * Assembles the engine. Single-word protected terms go into the vocabulary, and then the deletion
 * index is filled, so the index also covers those terms. The vocabulary and profile are then moved
 * into the engine. Two sets of cost factors are derived from the profile's operation counts: the
 * plain set and a skeleton set in which the vowel slips are scaled down. The alias map is built
 * from the built-in table first and then from the profile's trusted observations.
 */
#include "drel/engine/engine.h"

#include <utility>

#include "drel/engine/index/deletion_cache.h"
#include "drel/engine/language/vocab_index.h"

namespace torv::drel::engine {

namespace {

// Frequency given to a protected term so that it counts as a known word.
constexpr std::uint64_t kProtectedTermCount = 50;
// The skeleton search makes vowel slips cheaper still: a skeleton already ignores vowels.
constexpr double kSkeletonVowelScale = 0.4;

// A term holding a space is skipped, so only single words are added, each with the count
// kProtectedTermCount.
void add_protected_terms(Vocab& vocab, const Profile& profile) {
  for (const std::string& term : profile.protected_terms) {
    if (term.find(' ') != std::string::npos) continue;
    add_word(vocab, term, kProtectedTermCount);
  }
}

// Only the vowel-deletion and vowel-substitution factors change; every other factor is copied
// unchanged. For example, an absent factor becomes 0.4 and a factor of 0.5 becomes 0.2.
CostFactors skeleton_factors(const CostFactors& factors) {
  CostFactors scaled = factors;
  for (EditOp op : {EditOp::VowelDeletion, EditOp::VowelSub}) {
    auto found = scaled.find(op);
    // An absent factor counts 1.0, so the scaled one is the scale itself.
    scaled[op] = (found == scaled.end() ? 1.0 : found->second) * kSkeletonVowelScale;
  }
  return scaled;
}

// Built-in rows are added before trusted observations, so a key found in both lists the built-in
// targets first. Repeated targets are appended again, not merged.
AliasMap make_aliases(const Profile& profile) {
  AliasMap aliases;
  for (const BuiltinAlias& row : builtin_aliases()) {
    aliases[row.abbreviation].push_back(AliasTarget{row.expansion, row.requires_context});
  }
  for (const Observation& observation : profile.observations) {
    if (!is_trusted(observation.trust)) continue;
    aliases[observation.observed].push_back(
        AliasTarget{observation.canonical, observation.requires_context});
  }
  return aliases;
}

}  // namespace

// The table is a function-local static, built once on the first call and returned by reference for
// the rest of the run.
const std::vector<BuiltinAlias>& builtin_aliases() {
  static const std::vector<BuiltinAlias> table = {
      {"wat", "what", false},
      {"wht", "what", false},
      {"wen", "when", true},
      {"whn", "when", false},
      {"wer", "where", false},
      {"hw", "how", false},
      {"y", "why", true},
      {"shud", "should", false},
      {"shd", "should", false},
      {"cud", "could", false},
      {"wud", "would", false},
      {"abt", "about", false},
      {"plz", "please", false},
      {"pls", "please", false},
      {"thx", "thanks", false},
      {"tnx", "thanks", false},
      {"msg", "message", false},
      {"ur", "your", true},
      {"r", "are", true},
      {"u", "you", true},
      {"bcoz", "because", false},
      {"bcz", "because", false},
      {"coz", "because", false},
      {"cuz", "because", false},
      {"tmrw", "tomorrow", false},
      {"tmr", "tomorrow", false},
      {"2day", "today", false},
      {"ppl", "people", false},
      {"govt", "government", false},
      {"info", "information", true},
      {"dose", "does", true},
      {"wanna", "want to", false},
      {"gonna", "going to", false},
      {"gotta", "have to", false},
      {"lemme", "let me", false},
      {"dunno", "don't know", false},
      {"usng", "using", false},
      {"hav", "have", false},
      {"becoz", "because", false},
      {"pic", "picture", true},
  };
  return table;
}

// The cost factors are read from engine.profile because the `profile` parameter has already been
// moved from by that point.
Engine build_engine(Vocab vocab, Profile profile, const std::optional<std::string>& cache_folder) {
  add_protected_terms(vocab, profile);
  fill_deletion_index(vocab, cache_folder);
  Engine engine;
  engine.vocab = std::move(vocab);
  engine.profile = std::move(profile);
  engine.cost_factors = cost_factors_from_counts(engine.profile.op_counts);
  engine.skeleton_cost_factors = skeleton_factors(engine.cost_factors);
  engine.aliases = make_aliases(engine.profile);
  return engine;
}

// Forwards to the three-argument form with the cache folder that deletion_cache_folder() gives.
Engine build_engine(Vocab vocab, Profile profile) {
  return build_engine(std::move(vocab), std::move(profile), deletion_cache_folder());
}

}  // namespace torv::drel::engine
