#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drel/engine/candidates/candidates.h"
#include "drel/engine/engine.h"

namespace torv::drel::engine {
namespace {

using Words = std::vector<std::pair<std::string, std::uint64_t>>;
using Via = std::vector<std::string>;

Engine make_engine(const Words& words) {
  Vocab vocab;
  for (const auto& [word, freq] : words) add_word(vocab, word, freq);
  return build_engine(std::move(vocab), new_profile("test"), std::nullopt);
}

const Candidate* find(const std::vector<Candidate>& list, const std::string& word) {
  for (const Candidate& c : list) {
    if (c.word == word) return &c;
  }
  return nullptr;
}

bool proposed_by(const std::vector<Candidate>& list, const std::string& word, const char* via) {
  const Candidate* c = find(list, word);
  return c && std::find(c->via.begin(), c->via.end(), via) != c->via.end();
}

std::vector<double> softmax(const std::vector<double>& scores) {
  std::vector<double> out;
  double sum = 0.0;
  for (double s : scores) sum += std::exp(s - scores.front());
  for (double s : scores) out.push_back(std::exp(s - scores.front()) / sum);
  return out;
}

// A context model with "the" (10) and "cat" (5), and the pair "the cat" seen 4 times.
ContextModel small_context() {
  ContextModel model;
  model.counts = {0, 0, 10, 5};
  model.ids = {{"<s>", 0}, {"</s>", 1}, {"the", 2}, {"cat", 3}};
  model.pairs.set(2, 3, 4);
  model.total = 15.0;
  return model;
}

TEST(candidates, keep_alone_has_probability_one) {
  Engine engine = make_engine({{"cat", 50}, {"dog", 40}});
  for (const char* token : {"zzzq", ""}) {
    SCOPED_TRACE(token);
    auto list = generate_candidates(engine, token, std::nullopt, std::nullopt);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].word, token);
    EXPECT_EQ(list[0].score, -4.5);
    EXPECT_EQ(list[0].probability, 1.0);
    EXPECT_EQ(list[0].cost, 0.0);
    EXPECT_TRUE(list[0].ops.empty());
    EXPECT_EQ(list[0].via, Via{"keep"});
  }
}

TEST(candidates, empty_token_keeps_itself_however_close_the_short_words) {
  // "a" is one vowel deletion from nothing, well inside the bound of a short token.
  Engine engine = make_engine({{"a", 5000}, {"i", 4000}, {"o", 40}, {"an", 300}, {"at", 200}});
  for (bool exhaustive : {false, true}) {
    SCOPED_TRACE(exhaustive ? "exhaustive" : "index first");
    engine.exhaustive = exhaustive;
    auto list = generate_candidates(engine, "", std::nullopt, std::nullopt);
    ASSERT_EQ(list.size(), 1u) << list[0].word;
    EXPECT_EQ(list[0].word, "");
    EXPECT_EQ(list[0].score, -4.5);
    EXPECT_EQ(list[0].via, Via{"keep"});
  }
  // An alias stored under the empty key is no bounded search and still applies.
  engine.aliases[""] = {AliasTarget{"an", false}};
  auto list = generate_candidates(engine, "", std::nullopt, std::nullopt);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].word, "an");
  EXPECT_EQ(list[0].via, Via{"personal_alias"});
  EXPECT_EQ(list[1].word, "");
}

TEST(candidates, unknown_token_scores_by_hand) {
  // "helo": the index finds "hello" (0.3, a reduced double) and "help" (0.6, p and o are
  // neighbours); "hello" shares the skeleton "hl" and gains the skeleton bonus once.
  Engine engine = make_engine({{"hello", 100}, {"help", 5}});
  auto list = generate_candidates(engine, "Helo", std::nullopt, std::nullopt);
  ASSERT_EQ(list.size(), 3u);
  const double hello = 0.35 * std::log(101.0) - 3.0 * 0.3 + 1.0;
  const double help = 0.35 * std::log(6.0) - 3.0 * 0.6;
  const std::vector<double> p = softmax({hello, help, -4.5});

  EXPECT_EQ(list[0].word, "hello");
  EXPECT_NEAR(list[0].score, hello, 1e-12);
  EXPECT_NEAR(list[0].probability, p[0], 1e-12);
  EXPECT_DOUBLE_EQ(list[0].cost, 0.3);
  EXPECT_EQ(list[0].ops, std::vector<EditOp>{EditOp::DoubleReduction});
  EXPECT_EQ(list[0].via, (Via{"edit_distance", "skeleton"}));

  EXPECT_EQ(list[1].word, "help");
  EXPECT_NEAR(list[1].score, help, 1e-12);
  EXPECT_NEAR(list[1].probability, p[1], 1e-12);
  EXPECT_EQ(list[1].ops, std::vector<EditOp>{EditOp::KeyboardSub});
  EXPECT_EQ(list[1].via, Via{"edit_distance"});

  EXPECT_EQ(list[2].word, "helo") << "the token is lower-cased";
  EXPECT_EQ(list[2].score, -4.5);
  EXPECT_NEAR(list[0].probability + list[1].probability + list[2].probability, 1.0, 1e-12);
}

TEST(candidates, zero_frequency_penalties_and_softmax) {
  // Both words have frequency 0, so neither is indexed: "wxyq" comes from the length
  // buckets (one plain substitution, cost 1.0).
  struct Case {
    const char* name;
    bool keep_penalty;
    double cost_weight, zero_penalty;
    double keep, neighbour;
  } cases[] = {
      {"defaults", true, 3.0, -2.0, 0.0, -5.0},
      {"no keep penalty", false, 3.0, -2.0, 2.0, -5.0},
      {"two and zero", true, 0.0, 0.0, 2.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine engine = make_engine({{"wxyz", 0}, {"wxyq", 0}});
    engine.config.zero_freq_keep_penalty = c.keep_penalty;
    engine.config.cost_weight = c.cost_weight;
    engine.config.zero_freq_penalty = c.zero_penalty;
    auto list = generate_candidates(engine, "wxyz", std::nullopt, std::nullopt);
    ASSERT_EQ(list.size(), 2u);
    ASSERT_NE(find(list, "wxyz"), nullptr);
    ASSERT_NE(find(list, "wxyq"), nullptr);
    EXPECT_DOUBLE_EQ(find(list, "wxyz")->score, c.keep);
    EXPECT_DOUBLE_EQ(find(list, "wxyq")->score, c.neighbour);
    EXPECT_EQ(find(list, "wxyq")->via, Via{"edit_distance"});
  }
  Engine engine = make_engine({{"wxyz", 0}, {"wxyq", 0}});
  engine.config.cost_weight = 0.0;
  engine.config.zero_freq_penalty = 0.0;
  auto list = generate_candidates(engine, "wxyz", std::nullopt, std::nullopt);
  EXPECT_NEAR(list[0].probability, 0.8808, 5e-5);
  EXPECT_NEAR(list[1].probability, 0.1192, 5e-5);
}

TEST(candidates, frequent_known_word_without_context_model) {
  Engine engine = make_engine({{"cat", 50}, {"car", 40}, {"cut", 40}, {"cats", 5}});
  auto list = generate_candidates(engine, "cat", std::string("the"), std::nullopt);
  ASSERT_EQ(list.size(), 1u) << "no real-word, edit-distance or skeleton proposals";
  EXPECT_NEAR(list[0].score, 6.0 + 0.35 * std::log(51.0), 1e-12);

  // As an alias key the keep score uses the known-word base; the alias of a known token
  // gets the weak bonus, and its cost stops at 0.5 however far the target lies.
  engine.aliases["cat"] = {AliasTarget{"kitty", false}};
  list = generate_candidates(engine, "cat", std::nullopt, std::nullopt);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].word, "cat");
  EXPECT_NEAR(list[0].score, 2.0 + 0.35 * std::log(51.0), 1e-12);
  EXPECT_EQ(list[1].word, "kitty");
  EXPECT_EQ(list[1].cost, 0.5);
  EXPECT_NEAR(list[1].score, -3.0 * 0.5 + 2.0, 1e-12) << "no zero-frequency penalty for aliases";
  EXPECT_EQ(list[1].via, Via{"personal_alias"});
}

TEST(candidates, frequent_known_word_with_context_model) {
  // "car" (t and r are neighbours, 0.6) is a real-word rival; "cut" (0.7) is too rare and
  // "bat" (1.0) too far for the real-word bound of 0.9.
  Engine engine = make_engine({{"cat", 50}, {"car", 40}, {"cut", 10}, {"bat", 45}});
  engine.vocab.context = small_context();
  auto list = generate_candidates(engine, "cat", std::string("the"), std::nullopt);
  ASSERT_EQ(list.size(), 2u);
  const double d = 0.5 * 4 + 15;  // V/2 + total
  const double p_cat = 5.5 / d, p_car = 0.5 / d;
  const double ctx_cat = std::log(((50 * p_cat + 4) / 60) / p_cat);
  const double ctx_car = std::log(((50 * p_car + 0) / 60) / p_car);
  EXPECT_EQ(list[0].word, "cat");
  EXPECT_NEAR(list[0].score, 0.1 * ctx_cat + 6.0 + 0.35 * std::log(51.0), 1e-12);
  EXPECT_EQ(list[1].word, "car");
  EXPECT_NEAR(list[1].score, 0.35 * std::log(41.0) - 3.0 * 0.6 + 0.1 * ctx_car, 1e-12);
  EXPECT_EQ(list[1].via, Via{"real_word"});
}

TEST(candidates, context_score_with_and_without_model) {
  Engine engine = make_engine({{"the", 90}, {"cat", 50}, {"sat", 40}});
  engine.vocab.bigrams.set(0, 1, 3);  // the cat
  engine.vocab.bigrams.set(1, 2, 1);  // cat sat
  EXPECT_NEAR(context_score(engine, "cat", std::string("the"), std::string("sat")),
              6.0 * (std::log(4.0) + std::log(2.0)), 1e-12);
  EXPECT_NEAR(context_score(engine, "cat", std::string("the"), std::nullopt), 6.0 * std::log(4.0),
              1e-12);
  EXPECT_EQ(context_score(engine, "cat", std::string("dog"), std::string("<s>")), 0.0);
  engine.config.context_weight = 0.0;  // the divisor stops at 1e-9
  EXPECT_NEAR(context_score(engine, "cat", std::nullopt, std::string("sat")),
              0.6 / 1e-9 * std::log(2.0), 1e-3);

  engine.vocab.context = small_context();
  const double d = 17.0, p_cat = 5.5 / d;
  const double after_the = std::log(((50 * p_cat + 4) / 60) / p_cat);
  // "</s>" has count 0, and the previous word "cat" raises the divisor to 5 + 50.
  const double before_end = std::log(((50 * (0.5 / d)) / 55) / (0.5 / d));
  EXPECT_NEAR(context_score(engine, "cat", std::string("the"), std::string("</s>")),
              after_the + before_end, 1e-12);
  EXPECT_EQ(context_score(engine, "cat", std::nullopt, std::nullopt), 0.0);
}

TEST(candidates, merging_keeps_the_first_score_and_cost) {
  Engine engine = make_engine({{"hello", 100}});
  const CandidateQuery query = make_candidate_query(engine, "helo", std::nullopt, std::nullopt);
  CandidateSet set;
  add_candidate(set, query, {"hello", 0.3, kViaEditDistance, 0.0});
  const double first = set.at("hello").score;
  add_candidate(set, query, {"hello", 0.1, kViaSkeleton, 1.0});
  add_candidate(set, query, {"hello", 0.0, kViaSkeleton, 1.0});
  const Candidate& c = set.at("hello");
  EXPECT_DOUBLE_EQ(c.score, first + 1.0);
  EXPECT_EQ(c.cost, 0.3);
  EXPECT_EQ(c.via, (Via{"edit_distance", "skeleton"}));

  // An unknown alias target is not penalised; a later source does not add the penalty.
  add_candidate(set, query, {"Halo", 0.2, kViaPersonalAlias, 6.0});
  add_candidate(set, query, {"Halo", 0.2, kViaEditDistance, 0.0});
  Candidate& alias = set.at("Halo");
  EXPECT_DOUBLE_EQ(alias.score, -3.0 * 0.2 + 6.0);
  EXPECT_TRUE(alias.ops.empty()) << "traced only once ranked";
  trace_edits(alias, query);
  EXPECT_EQ(alias.ops, std::vector<EditOp>{EditOp::VowelSub}) << "traced from lower(word)";
  EXPECT_EQ(alias.via, (Via{"personal_alias", "edit_distance"}));
}

TEST(candidates, alias_targets) {
  Engine engine = make_engine({{"thanks", 200}});
  // Unknown token, target needs no context: the full bonus; "thanks" lies far from "thx",
  // so its cost stops at 0.5.
  auto list = generate_candidates(engine, "thx", std::nullopt, std::nullopt);
  ASSERT_NE(find(list, "thanks"), nullptr);
  EXPECT_EQ(find(list, "thanks")->cost, 0.5);
  EXPECT_NEAR(find(list, "thanks")->score, 0.35 * std::log(201.0) - 1.5 + 6.0, 1e-12);
  EXPECT_EQ(find(list, "thanks")->via, Via{"personal_alias"});

  // A target spelt like the token is replaced by the keep candidate; a differently
  // capitalised one stays a candidate of its own.
  engine.aliases["zork"] = {AliasTarget{"zork", false}, AliasTarget{"Zork", true}};
  list = generate_candidates(engine, "ZORK", std::nullopt, std::nullopt);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].word, "Zork");
  EXPECT_DOUBLE_EQ(list[0].score, 2.0) << "weak bonus: the target requires context, cost 0";
  EXPECT_EQ(list[1].word, "zork");
  EXPECT_EQ(list[1].via, Via{"keep"});
  EXPECT_EQ(list[1].score, -4.5);
}

TEST(candidates, length_windows_and_bounds) {
  // Frequency 0 keeps the words out of the index, so only the length buckets find them.
  struct Case {
    const char* token;
    std::vector<const char*> found, missed;
  } cases[] = {
      {"b", {"c", "bb"}, {"bbb"}},
      {"abcd", {}, {"abxy"}},  // 1.6 lies above the bound 1.2
      {"bbbb", {"bbb", "bbbbb"}, {"bb", "bbbbbb"}},
      {"abcde", {"abxye"}, {}},  // 1.6 lies within the bound 2.0
      {"bbbbb", {"bbb", "bbbbbbb"}, {"bb", "bbbbbbbb"}},
      {"bbbbbbbb", {"bbbbb", "bbbbbbbbbbb"}, {"bbbb", "bbbbbbbbbbbb"}},
  };
  Words words;
  for (const char* w : {"c", "bb", "bbb", "bbbb", "bbbbb", "bbbbbb", "bbbbbbb", "bbbbbbbb",
                        "bbbbbbbbbbb", "bbbbbbbbbbbb", "abxy", "abxye"}) {
    words.emplace_back(w, 0);
  }
  Engine engine = make_engine(words);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    auto list = generate_candidates(engine, c.token, std::nullopt, std::nullopt);
    for (const char* w : c.found) EXPECT_TRUE(proposed_by(list, w, "edit_distance")) << w;
    for (const char* w : c.missed) EXPECT_FALSE(proposed_by(list, w, "edit_distance")) << w;
  }
}

TEST(candidates, length_buckets_run_only_when_the_index_finds_nothing_cheap) {
  // "frm" finds "form" and "from" (0.6 each) through the index; "firm" and "farm" (also
  // 0.6, but frequency 0) are only in the buckets, which the cheap find keeps closed.
  Engine engine = make_engine({{"form", 20}, {"from", 20}, {"firm", 0}, {"farm", 0}});
  auto list = generate_candidates(engine, "frm", std::nullopt, std::nullopt);
  ASSERT_GE(list.size(), 3u);
  EXPECT_EQ(list[0].word, "form") << "equal scores rank by word bytes";
  EXPECT_EQ(list[1].word, "from");
  EXPECT_EQ(list[0].score, list[1].score);
  EXPECT_EQ(find(list, "firm"), nullptr);

  engine.exhaustive = true;
  list = generate_candidates(engine, "frm", std::nullopt, std::nullopt);
  EXPECT_TRUE(proposed_by(list, "firm", "edit_distance"));
  EXPECT_TRUE(proposed_by(list, "farm", "edit_distance"));

  engine.exhaustive = false;
  engine.fallback_cost = 0.5;
  list = generate_candidates(engine, "frm", std::nullopt, std::nullopt);
  EXPECT_TRUE(proposed_by(list, "firm", "edit_distance"));
}

TEST(candidates, length_bucket_shortcuts_reject_only_what_the_distance_rejects) {
  // Words of frequency 0 are reached through the buckets only; each must be proposed
  // exactly when the bounded distance accepts it, with unit and with skewed factors.
  std::uint64_t seed = 12345;
  auto next = [&](std::uint64_t n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (seed >> 33) % n;
  };
  const char* letters = "aeiostbll";
  auto random_word = [&] {
    std::string w;
    for (std::uint64_t len = 1 + next(10); len > 0; --len) w.push_back(letters[next(9)]);
    return w;
  };
  auto mutate = [&](std::string w) {  // one to four random edits
    for (std::uint64_t edits = 1 + next(4); edits > 0; --edits) {
      const std::size_t at = next(w.size() + 1);
      switch (next(4)) {
        case 0: w.insert(at, 1, letters[next(9)]); break;
        case 1:
          if (at < w.size()) w.erase(at, 1);
          break;
        case 2:
          if (at < w.size()) w[at] = letters[next(9)];
          break;
        default:
          if (at + 1 < w.size()) std::swap(w[at], w[at + 1]);
      }
    }
    return w;
  };
  Profile skewed = new_profile("skewed");
  skewed.op_counts = {{EditOp::Deletion, 127},
                      {EditOp::VowelDeletion, 184},
                      {EditOp::DoubleReduction, 44},
                      {EditOp::Transposition, 79},
                      {EditOp::Insertion, 7}};
  int proposed = 0, rejected = 0;
  for (const Profile& profile : {new_profile("unit"), skewed}) {
    Engine engine = build_engine(Vocab{}, profile, std::nullopt);
    engine.exhaustive = true;
    for (int i = 0; i < 1500; ++i) {
      const std::string word = random_word(), token = mutate(word);
      if (word == token) continue;
      engine.vocab = Vocab{};
      add_word(engine.vocab, word, 0);  // not indexed: frequency 0
      const std::size_t n = token.size();
      const double bound = n <= 4 ? 1.2 : n <= 7 ? 2.0 : 2.6;
      const std::size_t window = n <= 4 ? 1 : n <= 7 ? 2 : 3;
      const std::size_t shortest = n <= 4 ? std::max<std::size_t>(n, 2) - 1 : n - window;
      auto d = weighted_distance(word, token, &engine.cost_factors, bound, Trace::CostOnly);
      // The empty token is searched for nothing.
      const bool want =
          n > 0 && d && d->cost > 0.0 && word.size() >= shortest && word.size() <= n + window;
      auto list = generate_candidates(engine, token, std::nullopt, std::nullopt);
      SCOPED_TRACE(profile.profile_id + ": " + word + " -> " + token);
      EXPECT_EQ(proposed_by(list, word, "edit_distance"), want);
      (want ? proposed : rejected) += 1;
    }
  }
  EXPECT_GT(proposed, 500) << "the sample must hold accepted pairs";
  EXPECT_GT(rejected, 500) << "and rejected ones";
}

TEST(candidates, only_the_best_twelve_are_kept) {
  Words words;
  const char* firsts = "cdfghlmnprstvw";  // 14 neighbours of "bxq", one substitution each
  for (std::size_t i = 0; firsts[i]; ++i) {
    words.emplace_back(std::string(1, firsts[i]) + "xq", 100 - i);
  }
  Engine engine = make_engine(words);
  auto list = generate_candidates(engine, "bxq", std::nullopt, std::nullopt);
  ASSERT_EQ(list.size(), 12u);
  double sum = 0.0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    sum += list[i].probability;
    if (i > 0) {
      EXPECT_GE(list[i - 1].score, list[i].score);
    }
  }
  EXPECT_NEAR(sum, 1.0, 1e-12) << "probabilities cover the kept twelve only";
  EXPECT_EQ(find(list, "bxq"), nullptr) << "keep (-4.5) ranks below every neighbour";
}

TEST(candidates, very_long_tokens_stay_cheap) {
  // Delete sets grow with the square of the length: a run of thousands of letters must
  // not be looked up, and its skeleton rivals are rejected by their length alone.
  Engine engine = make_engine({{"so", 500}, {"soon", 90}, {"see", 80}, {"hash", 10}});
  std::string stretched = "s" + std::string(5000, 'o');
  std::string hash;
  for (std::size_t i = 0; i < 4000; ++i) hash.push_back(static_cast<char>('a' + (i * 7919) % 26));
  for (const std::string& token : {stretched, hash}) {
    auto list = generate_candidates(engine, token, std::nullopt, std::nullopt);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].via, Via{"keep"});
  }
}

TEST(candidates, index_still_serves_tokens_two_bytes_past_the_longest_word) {
  Engine engine = make_engine({{"abcd", 10}});
  engine.fallback_cost = 10.0;  // keep the length buckets closed
  auto list = generate_candidates(engine, "abcdxy", std::nullopt, std::nullopt);
  ASSERT_TRUE(proposed_by(list, "abcd", "edit_distance"));
  EXPECT_DOUBLE_EQ(find(list, "abcd")->cost, 2.0);
}

TEST(candidates, empty_vocabulary) {
  Engine engine = build_engine(Vocab{}, new_profile("test"), std::nullopt);
  for (const char* token : {"hello", "", "pls"}) {
    SCOPED_TRACE(token);
    auto list = generate_candidates(engine, token, std::string("<s>"), std::string("</s>"));
    ASSERT_FALSE(list.empty());
    double sum = 0.0;
    for (const Candidate& c : list) sum += c.probability;
    EXPECT_NEAR(sum, 1.0, 1e-12);
  }
}

TEST(candidates, ordering) {
  auto make = [](const char* word, double score) {
    Candidate c;
    c.word = word;
    c.score = score;
    return c;
  };
  Candidate a = make("form", 1.0), b = make("from", 1.0), c = make("fo", 1.0), d = make("zz", 2.0),
            nan = make("a", std::nan(""));
  EXPECT_TRUE(candidate_order(a, b));
  EXPECT_FALSE(candidate_order(b, a));
  EXPECT_TRUE(candidate_order(c, a)) << "a prefix first";
  EXPECT_TRUE(candidate_order(d, c));
  EXPECT_TRUE(candidate_order(c, nan));
  EXPECT_FALSE(candidate_order(nan, c));
}

}  // namespace
}  // namespace torv::drel::engine
