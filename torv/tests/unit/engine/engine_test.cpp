/*
 * Checks what build_engine makes of a vocabulary and a profile. Protected terms are folded into
 * the vocabulary before the deletion index is built, so lookups and the cache file name reflect
 * them. The configuration starts at fixed defaults, and per-operation cost factors come from the
 * profile's operation counts. The alias map starts from the built-in table and then takes profile
 * observations at some trust levels. Each test builds a fresh engine, and only the cache test
 * passes a folder.
 */
#include "drel/engine/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "drel/engine/index/deletion_cache.h"
#include "drel/engine/language/vocab_index.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace torv::drel::engine {
namespace {

// Words are added in list order, so each word's id is its position; the id checks below rely on
// this.
Vocab make_vocab(const std::vector<std::pair<std::string, std::uint64_t>>& words) {
  Vocab vocab;
  for (const auto& [word, freq] : words) add_word(vocab, word, freq);
  return vocab;
}

// The fixed source keeps observations complete, and `context` must reappear as the alias target's
// flag.
Observation observation(std::string observed, std::string canonical, Trust trust, bool context) {
  Observation o;
  o.observed = std::move(observed);
  o.canonical = std::move(canonical);
  o.trust = trust;
  o.requires_context = context;
  o.source = "test";
  return o;
}

TEST(engine, protected_terms_become_lower_case_words_of_frequency_50) {
  Profile profile = new_profile("test");
  profile.protected_terms = {"Lintforge", "TORV", "Vexto", "Brim Vale", "ChatGPT"};
  Engine engine = build_engine(make_vocab({{"torv", 80}, {"vexto", 10}}), profile, std::nullopt);
  const Vocab& vocab = engine.vocab;
  // A missing freq means the word must be absent. The cases show existing words raised to 50 but
  // never lowered (vexto 10 becomes 50, torv stays 80), and the two-word term adds neither itself
  // nor its first word.
  struct Case {
    const char* word;
    std::optional<std::uint64_t> freq;
  } cases[] = {
      {"lintforge", 50},           {"torv", 80},           {"vexto", 50}, {"chatgpt", 50},
      {"brim vale", std::nullopt}, {"brim", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    auto id = word_id(vocab, c.word);
    // Presence is asserted first so `*c.freq` is read only when an id was found.
    ASSERT_EQ(id.has_value(), c.freq.has_value());
    if (id) {
      EXPECT_EQ(vocab.freqs[*id], *c.freq);
    }
  }
  // torv and vexto already hold ids 0 and 1, so the first added term takes id 2.
  EXPECT_EQ(vocab.words[2], "lintforge");
  EXPECT_EQ(engine.profile.protected_terms.size(), 5u) << "the profile keeps every term";
  // The index is built after the terms were added, so it finds them.
  auto found = symspell_lookup(vocab.deletion_index, "lintfroge");
  EXPECT_NE(std::find(found.begin(), found.end(), 2u), found.end());
}

TEST(engine, protected_terms_count_in_the_cache_name) {
  support::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  Profile profile = new_profile("test");
  profile.protected_terms = {"Lintforge"};
  Engine engine = build_engine(make_vocab({{"torv", 80}}), profile, dir.path());
  Vocab plain = make_vocab({{"torv", 80}});
  const std::uint64_t fingerprint = vocab_fingerprint(engine.vocab);
  // The stamp reuses the 16 hex digits after the 14-character "drel-symspell-" prefix of the cache
  // file name.
  EXPECT_EQ(support::file_names(dir.path()),
            (std::set<std::string>{"drel-index-" +
                                       deletion_cache_file_name(fingerprint).substr(14, 16) + ".ok",
                                   deletion_cache_file_name(fingerprint)}));
  // The added term changes the fingerprint, and with it the cache file name.
  EXPECT_NE(vocab_fingerprint(engine.vocab), vocab_fingerprint(plain));
}

TEST(engine, settings_start_at_their_defaults) {
  // An empty vocabulary and no cache folder leave the deletion index empty; the exact double
  // comparisons pin each default to its written value.
  Engine engine = build_engine(Vocab{}, new_profile("empty"), std::nullopt);
  const EngineConfig& c = engine.config;
  EXPECT_EQ(c.cost_weight, 3.0);
  EXPECT_EQ(c.freq_weight, 0.35);
  EXPECT_EQ(c.context_weight, 0.1);
  EXPECT_EQ(c.bigram_weight, 0.6);
  EXPECT_EQ(c.alias_bonus, 6.0);
  EXPECT_EQ(c.weak_alias_bonus, 2.0);
  EXPECT_EQ(c.skeleton_bonus, 1.0);
  EXPECT_EQ(c.unknown_keep_score, -4.5);
  EXPECT_EQ(c.known_keep_base, 2.0);
  EXPECT_EQ(c.rare_freq, 30u);
  EXPECT_EQ(c.real_word_max_cost, 0.9);
  EXPECT_EQ(c.keep_real_bonus, 6.0);
  EXPECT_EQ(c.zero_freq_penalty, -2.0);
  EXPECT_TRUE(c.zero_freq_keep_penalty);
  EXPECT_EQ(engine.fallback_cost, 1.0);
  EXPECT_FALSE(engine.exhaustive);
  EXPECT_TRUE(engine.vocab.deletion_index.empty());
  EXPECT_EQ(engine.profile.profile_id, "empty");
}

TEST(engine, cost_factors_from_the_profile_counts) {
  struct Case {
    const char* name;
    OpCounts counts;
    double vowel_deletion, vowel_sub, other;
  } cases[] = {
      {"no counts", {}, 1.0, 1.0, 1.0},
      {"ten vowel deletions", {{EditOp::VowelDeletion, 10}}, 0.5, std::sqrt(1.5), std::sqrt(1.5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Profile profile = new_profile("p");
    profile.op_counts = c.counts;
    Engine engine = build_engine(Vocab{}, profile, std::nullopt);
    ASSERT_EQ(engine.cost_factors.size(), kEditOpCount);
    ASSERT_EQ(engine.skeleton_cost_factors.size(), kEditOpCount);
    for (EditOp op : kAllEditOps) {
      SCOPED_TRACE(edit_op_name(op));
      double want = op == EditOp::VowelDeletion ? c.vowel_deletion
                    : op == EditOp::VowelSub    ? c.vowel_sub
                                                : c.other;
      bool vowel = op == EditOp::VowelDeletion || op == EditOp::VowelSub;
      EXPECT_DOUBLE_EQ(engine.cost_factors.at(op), want);
      // Only the two vowel operations are scaled by 0.4 for skeletons; with ten vowel deletions
      // that factor is 0.5 × 0.4 = 0.2.
      EXPECT_DOUBLE_EQ(engine.skeleton_cost_factors.at(op), vowel ? want * 0.4 : want);
    }
  }
}

TEST(engine, builtin_alias_table) {
  const auto& table = builtin_aliases();
  ASSERT_EQ(table.size(), 40u);
  EXPECT_STREQ(table.front().abbreviation, "wat");
  EXPECT_STREQ(table.back().abbreviation, "pic");
  int with_context = 0;
  for (const BuiltinAlias& row : table) with_context += row.requires_context ? 1 : 0;
  EXPECT_EQ(with_context, 8);

  // "dose" is a real word here, yet its built-in alias stays, marked as needing context.
  Engine engine = build_engine(make_vocab({{"dose", 40}}), new_profile("p"), std::nullopt);
  EXPECT_EQ(engine.aliases.size(), 40u);
  EXPECT_EQ(engine.aliases.at("dose"), (std::vector<AliasTarget>{{"does", true}}));
  EXPECT_EQ(engine.aliases.at("dunno"), (std::vector<AliasTarget>{{"don't know", false}}));
  EXPECT_EQ(engine.aliases.at("2day"), (std::vector<AliasTarget>{{"today", false}}));
}

TEST(engine, trusted_observations_append_alias_targets) {
  Profile profile = new_profile("p");
  profile.observations = {
      observation("u", "U", Trust::UserConfirmed, false),
      observation("teh", "the", Trust::ExplicitCorrection, false),
      observation("teh", "ten", Trust::RepeatedObservation, true),
      observation("wat", "watt", Trust::ContextualInference, false),
      observation("thr", "there", Trust::ModelPrediction, false),
  };
  Engine engine = build_engine(Vocab{}, profile, std::nullopt);
  // A user-confirmed target comes after the built-in one and keeps its case.
  EXPECT_EQ(engine.aliases.at("u"), (std::vector<AliasTarget>{{"you", true}, {"U", false}}));
  EXPECT_EQ(engine.aliases.at("teh"), (std::vector<AliasTarget>{{"the", false}, {"ten", true}}));
  // Contextual inferences add nothing to "wat", and model predictions create no "thr" key.
  EXPECT_EQ(engine.aliases.at("wat"), (std::vector<AliasTarget>{{"what", false}}));
  EXPECT_EQ(engine.aliases.count("thr"), 0u);
  // 40 built-in keys plus the new key "teh".
  EXPECT_EQ(engine.aliases.size(), 41u);
}

}  // namespace
}  // namespace torv::drel::engine
