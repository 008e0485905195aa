// The noise generator, the edit operations it applies and the choice of targets.

#include "drel/bench/noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "common/text.h"
#include "drel/engine/distance/distance.h"
#include "unit/bench/bench_fixture.h"

namespace torv::drel::bench {
namespace {

using engine::EditOp;

// Each draw advances a 64-bit linear congruential state (multiply, then add, wrapping modulo 2^64)
// and returns that state's top 31 bits.
TEST(noise_rng, replays_from_the_seed_and_the_two_constants) {
  // Worked by hand: 7 * 0x5851f42d4c957f2d + 0x14057b7ef767814f modulo 2^64, then again.
  NoiseRng rng(kPersonLikeSeed);
  EXPECT_EQ(rng.draw(), 1059165278u);
  EXPECT_EQ(rng.state(), 0x7e4328bc0f7dfb8aULL);
  EXPECT_EQ(rng.draw(), 2052263231u);
  EXPECT_EQ(rng.state(), 0xf4a61a7f8fa82e91ULL);

  // Every draw kind takes exactly one step of the same sequence.
  NoiseRng a(kUniformSeed), b(kUniformSeed);
  for (int i = 0; i < 50; ++i) {
    // One step computed independently: the new state, then bits 33 to 63 as the 31-bit output.
    std::uint64_t state = b.state() * 0x5851f42d4c957f2dULL + 0x14057b7ef767814fULL;
    std::uint32_t x = static_cast<std::uint32_t>(state >> 33);
    // b restarts from the computed state, so its next step starts where a's does.
    b = NoiseRng(state);
    switch (i % 3) {
      // unit() divides by 2^31, which gives a value in [0, 1).
      case 0: EXPECT_EQ(a.unit(), x / 2147483648.0); break;
      // index(n) is the output modulo n, here 0 to 6.
      case 1: EXPECT_EQ(a.index(7), x % 7); break;
      // letter() maps the output modulo 26 onto 'a' to 'z'.
      default: EXPECT_EQ(a.letter(), static_cast<char>('a' + x % 26)); break;
    }
  }
}

TEST(pick_operation, walks_the_weights_in_order) {
  NoiseWeights uniform = uniform_weights();
  // r is scaled by the total weight and walked through the cumulative weights in order; ten
  // weights of 1 make the total 10.
  EXPECT_EQ(pick_operation(uniform, 0.0), EditOp::Deletion);
  EXPECT_EQ(pick_operation(uniform, 0.1), EditOp::VowelDeletion);  // r = 1.0 is not below 1.0
  // 0.35 × 10 = 3.5 lies below 4, the running total after the fourth slot, which holds insertion.
  EXPECT_EQ(pick_operation(uniform, 0.35), EditOp::Insertion);
  // 9.9 falls in the last slot, transposition.
  EXPECT_EQ(pick_operation(uniform, 0.99), EditOp::Transposition);

  // person_like_weights adds 0.5 to each operation's learned count, so an operation never seen
  // still has a chance.
  NoiseWeights learned =
      person_like_weights({{EditOp::VowelDeletion, 9}, {EditOp::Transposition, 2}});
  EXPECT_DOUBLE_EQ(learned[0].second, 0.5);
  EXPECT_DOUBLE_EQ(learned[1].second, 9.5);
  EXPECT_DOUBLE_EQ(learned[9].second, 2.5);
  // Total 16: r = 8 falls inside vowel_deletion's 9.5 after deletion's 0.5.
  EXPECT_EQ(pick_operation(learned, 0.5), EditOp::VowelDeletion);
  // A total of zero takes nothing in the walk, so the first operation.
  NoiseWeights zero = uniform;
  for (auto& entry : zero) entry.second = 0.0;
  EXPECT_EQ(pick_operation(zero, 0.7), EditOp::Deletion);
}

TEST(noise_letter, follows_the_order_in_which_the_distance_types_a_substitution) {
  // 'e' is next to 'w'; 'c' and 's' sound alike and 'c' is next to 'x'.
  EXPECT_TRUE(noise_letter("there", 2, EditOp::KeyboardSub, 'w'));
  EXPECT_FALSE(noise_letter("there", 2, EditOp::KeyboardSub, 'e'));  // the same letter
  EXPECT_TRUE(noise_letter("piece", 4, EditOp::VowelSub, 'a'));
  // A vowel replaced by a vowel is a VowelSub, so plain Substitution refuses it.
  EXPECT_FALSE(noise_letter("piece", 4, EditOp::Substitution, 'a'));  // both vowels
  EXPECT_TRUE(noise_letter("peace", 3, EditOp::PhoneticSub, 's'));
  // A phonetic pair is not a plain substitution either.
  EXPECT_FALSE(noise_letter("peace", 3, EditOp::Substitution, 's'));
  EXPECT_TRUE(noise_letter("peace", 3, EditOp::KeyboardSub, 'x'));
  EXPECT_TRUE(noise_letter("peace", 3, EditOp::Substitution, 'm'));
  // Operations other than substitutions accept no letter.
  EXPECT_FALSE(noise_letter("peace", 3, EditOp::Deletion, 'm'));
  // Each letter other than the original fits exactly one substitution kind.
  for (char o = 'a'; o <= 'z'; ++o) {
    std::string word = std::string("x") + o;
    for (char c = 'a'; c <= 'z'; ++c) {
      int kinds = 0;
      for (EditOp op :
           {EditOp::Substitution, EditOp::KeyboardSub, EditOp::PhoneticSub, EditOp::VowelSub}) {
        // Each two-letter word puts the original letter at position 1, behind a fixed 'x'.
        kinds += noise_letter(word, 1, op, static_cast<unsigned char>(c));
      }
      // The original letter itself fits none of the kinds.
      EXPECT_EQ(kinds, c == o ? 0 : 1) << o << " -> " << c;
    }
  }
}

TEST(is_phonetic_pair, holds_for_the_nine_pairs_in_either_order) {
  std::set<std::pair<char, char>> want;
  // Nine unordered pairs are stored in both orders, so the check covers symmetry too.
  for (const char* p : {"ck", "cs", "kq", "sz", "iy", "fv", "gj", "dt", "bp"}) {
    want.insert({p[0], p[1]});
    want.insert({p[1], p[0]});
  }
  for (char a = 'a'; a <= 'z'; ++a) {
    for (char b = 'a'; b <= 'z'; ++b) {
      // All 26 × 26 ordered pairs are checked, so no pair outside the nine may match.
      EXPECT_EQ(is_phonetic_pair(a, b), want.count({a, b}) == 1) << a << b;
    }
  }
}

// Returns the forms `op` makes of `word` from 400 seeds, counting the failed attempts.
std::set<std::string> forms(const std::string& word, EditOp op, int* failures) {
  std::set<std::string> out;
  *failures = 0;
  // Seeds 0 to 399 each start a fresh generator, so the set gathers every form these draws reach.
  for (std::uint64_t seed = 0; seed < 400; ++seed) {
    NoiseRng rng(seed);
    auto noisy = apply_noise(word, op, rng);
    // An empty result means the operation found no admissible place and counts as a failure.
    if (noisy)
      out.insert(*noisy);
    else
      ++*failures;
  }
  return out;
}

TEST(apply_noise, each_operation_changes_only_where_it_is_admissible) {
  int failures = 0;
  // Neither the first letter nor either letter of a double is ever deleted.
  EXPECT_EQ(forms("letter", EditOp::Deletion, &failures), (std::set<std::string>{"lette"}));
  // Only the two e's can go; the expected sets also show that plain Deletion leaves vowels to this
  // operation.
  EXPECT_EQ(forms("letter", EditOp::VowelDeletion, &failures),
            (std::set<std::string>{"ltter", "lettr"}));
  EXPECT_EQ(forms("letter", EditOp::DoubleReduction, &failures), (std::set<std::string>{"leter"}));
  // Swapping the first two letters is not allowed and swapping the identical "tt" changes nothing,
  // which leaves three forms.
  EXPECT_EQ(forms("letter", EditOp::Transposition, &failures),
            (std::set<std::string>{"lteter", "letetr", "lettre"}));
  // The first letter is not repeated, so doubling b, c, d or e gives the four forms.
  EXPECT_EQ(forms("abcde", EditOp::RepeatInsertion, &failures),
            (std::set<std::string>{"abbcde", "abccde", "abcdde", "abcdee"}));
  EXPECT_EQ(failures, 0);

  // Without a doubled letter or a vowel the operations have nothing to work on.
  forms("world", EditOp::DoubleReduction, &failures);
  // All 400 seeds fail, since "world" has no doubled letter.
  EXPECT_EQ(failures, 400);
  for (EditOp op : {EditOp::VowelDeletion, EditOp::VowelSub}) {
    forms("rhythm", op, &failures);
    // "rhythm" holds none of a, e, i, o or u, so every attempt fails.
    EXPECT_EQ(failures, 400);
  }
}

TEST(apply_noise, insertion_never_makes_a_doubled_letter_and_substitutions_keep_the_first) {
  int failures = 0;
  std::set<std::string> inserted = forms("stone", EditOp::Insertion, &failures);
  // Some draws must fail; every form that succeeded has one extra letter, keeps both ends and has
  // no two equal neighbours.
  EXPECT_GT(failures, 0);
  for (const std::string& f : inserted) {
    ASSERT_EQ(f.size(), 6u);
    EXPECT_EQ(f.front(), 's');
    EXPECT_EQ(f.back(), 'e');
    for (std::size_t i = 1; i < f.size(); ++i) EXPECT_NE(f[i], f[i - 1]) << f;
  }
  for (EditOp op :
       {EditOp::Substitution, EditOp::KeyboardSub, EditOp::PhoneticSub, EditOp::VowelSub}) {
    for (const std::string& f : forms("cause", op, &failures)) {
      EXPECT_EQ(f[0], 'c') << f;
      int changed = 0;
      for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] != "cause"[i]) {
          ++changed;
          // The one changed position must hold a letter that noise_letter accepts for the same
          // operation there.
          EXPECT_TRUE(noise_letter("cause", i, op, static_cast<unsigned char>(f[i]))) << f;
        }
      }
      EXPECT_EQ(changed, 1) << f;
    }
  }
}

TEST(noisy_items, skips_forms_that_are_real_words_and_targets_without_any_form) {
  engine::Engine baseline = testing::small_engine();
  // With "trail" known, one transposition of "trial" becomes a real word.
  engine::add_word(baseline.vocab, "trail", 5);
  NoiseWeights only_transposition = uniform_weights();
  // All weights are zeroed except transposition's.
  for (auto& entry : only_transposition)
    entry.second = entry.first == EditOp::Transposition ? 1.0 : 0.0;
  // "trial" has one form known as a word ("trail"); "aaaaa" has no transposition at all.
  for (std::uint64_t seed = 0; seed < 30; ++seed) {
    auto items = noisy_items(baseline, {"trial", "aaaaa"}, only_transposition, seed);
    // "trial" yields at most one item and "aaaaa" none, since swapping equal letters changes
    // nothing.
    ASSERT_LE(items.size(), 1u);
    for (const BenchItem& item : items) {
      EXPECT_NE(item.observed, "trail");
      EXPECT_EQ(item.canonical, "trial");
      EXPECT_EQ(item.source, "synthetic");
      // Synthetic items carry no context.
      EXPECT_FALSE(item.prev || item.next || item.requires_context);
    }
  }
  // No targets give no items and no skips.
  NoiseOutcome none = make_noise(baseline, baseline, {}, uniform_weights(), kUniformSeed);
  EXPECT_EQ(none.baseline.n, 0u);
  EXPECT_EQ(none.skipped, 0u);
  NoiseOutcome skipped = make_noise(baseline, baseline, {"aaaaa"}, only_transposition, 1);
  EXPECT_EQ(skipped.baseline.n + skipped.skipped, 1u);
  // A target with no possible form is counted as skipped instead of scored.
  EXPECT_EQ(skipped.skipped, 1u);
}

TEST(noise_targets, keeps_long_frequent_new_words_evenly_spaced) {
  engine::Engine personal = testing::small_engine();
  // With a count of 4, "rarely" stays out of the targets even though the note holds it.
  engine::add_word(personal.vocab, "rarely", 4);
  BenchCorpus corpus;
  // The corpus's canonical word is compared lower-cased, so "please" in the note is no target.
  corpus.items.push_back(BenchItem{"plz", "Please", "", {}, {}, false});
  WordSet entries = {"thnx", "sentence"};
  // Words inside the code fence and the table are read too; "sentence" is out as an entry,
  // "unknownword" as unknown, and "the" and "and" are too short.
  std::string note =
      "```\nThe sentence and the Picture, please: thanks!\n```\n| rarely | unknownword | "
      "together | picture |\n";
  // Targets come back sorted and without duplicates, so "Picture" and "picture" give one.
  EXPECT_EQ(noise_targets(note, corpus, entries, personal),
            (std::vector<std::string>{"picture", "thanks", "together"}));

  // 650 distinct known words give a step of 2: every second word from the first, 300 in all.
  std::string many;
  for (int i = 0; i < 650; ++i) {
    std::string w = "w";
    // Builds distinct letter-only words of at least five letters, "w" followed by base-26 digits
    // padded with 'a': 0 gives "waaaa" and 27 gives "wbbaa".
    for (int k = i; k > 0 || w.size() < 5; k /= 26) w += static_cast<char>('a' + k % 26);
    engine::add_word(personal.vocab, w, 10);
    many += w + " ";
  }
  std::vector<std::string> targets = noise_targets(many, BenchCorpus{}, {}, personal);
  ASSERT_EQ(targets.size(), 300u);
  std::vector<std::string> sorted = bench_words(many);
  std::sort(sorted.begin(), sorted.end());
  // Target i is word 2i in sorted order, so the chosen words are evenly spaced over the sorted
  // list.
  for (std::size_t i = 0; i < targets.size(); ++i) EXPECT_EQ(targets[i], sorted[2 * i]);
}

TEST(synthetic_runs, names_the_four_entries_in_sorted_order) {
  engine::Engine e = testing::small_engine();
  // With no targets, both noise kinds run on no items.
  auto runs = synthetic_runs(e, e, {}, {});
  std::vector<std::string> names;
  for (const auto& [name, metrics] : runs) names.push_back(name);
  // Only the baseline names carry the item and skip counts.
  EXPECT_EQ(names, (std::vector<std::string>{"person-like noise: baseline (n=0, skipped 0)",
                                             "person-like noise: personal",
                                             "uniform noise: baseline (n=0, skipped 0)",
                                             "uniform noise: personal"}));
}

}  // namespace
}  // namespace torv::drel::bench
