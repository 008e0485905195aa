// The seed lexicon read into benchmark items, the split and the word splitter.

#include "drel/bench/corpus.h"

#include <gtest/gtest.h>

#include "common/json/reader.h"

namespace torv::drel::bench {
namespace {

// A parse error is recorded as a non-fatal failure with the parser's message, and a default Value
// comes back so the test still reaches its own checks.
json::Value parse_or_die(const char* text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << (v ? "" : v.error());
  return v ? *v : json::Value();
}

// Each case is checked twice, through the eager bench_words and the lazy BenchWordIter, so the two
// must split identically.
TEST(bench_words, splits_at_every_byte_that_is_no_letter_or_apostrophe) {
  struct Case {
    const char* input;
    std::vector<std::string> want;
  };
  // The cases pin the rules: words are lower-cased; digits, underscores, hyphens and non-ASCII
  // bytes end a word; apostrophes stay, even at a word's edges; repeated words are all kept.
  const Case cases[] = {
      {"", {}},
      {"Hello, World!", {"hello", "world"}},
      {"don't  stop--now", {"don't", "stop", "now"}},
      {"a1b2 c_d", {"a", "b", "c", "d"}},
      {"caf\xC3\xA9s are fine", {"caf", "s", "are", "fine"}},
      {"x\xE2\x86\x92y 'quoted' it it", {"x", "y", "'quoted'", "it", "it"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(bench_words(c.input), c.want);
    // next() returns an empty optional once the text is used up, which ends the loop below.
    BenchWordIter iter = bench_word_iter(c.input);
    std::vector<std::string> lazy;
    while (auto w = iter.next()) lazy.push_back(*w);
    EXPECT_EQ(lazy, c.want);
  }
}

TEST(read_bench_corpus, non_object_or_empty_document_gives_nothing) {
  // The first four give no object with usable keys; the last has entries as an object and
  // raw_messages as a number, and both are ignored.
  for (const char* text : {"{}", "[]", "3", "null", R"({"entries": {}, "raw_messages": 1})"}) {
    SCOPED_TRACE(text);
    BenchCorpus corpus = read_bench_corpus(parse_or_die(text));
    EXPECT_TRUE(corpus.items.empty());
    EXPECT_TRUE(corpus.excluded_pairs.empty());
    EXPECT_TRUE(corpus.protected_terms.empty());
    EXPECT_TRUE(corpus.observed_texts.empty());
  }
}

TEST(read_bench_corpus, keeps_word_level_pairs_and_explains_the_others) {
  // Entries from source "illustrative" are dropped, entries whose texts hold a space, a digit or a
  // non-ASCII byte are excluded with a reason, and the non-string protected term 7 is skipped.
  BenchCorpus corpus = read_bench_corpus(parse_or_die(R"({
    "protected_terms_seed": ["TORV", 7, "Vexto"],
    "entries": [
      {"observed": "plz", "canonical": "please", "source": "chat-shorthand", "requires_context": true},
      {"observed": "gonna", "canonical": "going to", "source": "chat-shorthand"},
      {"observed": "dunno", "canonical": "don't know"},
      {"observed": "gr8", "canonical": "great"},
      {"observed": "caf\u00e9", "canonical": "cafe"},
      {"observed": "Wen", "canonical": "when", "source": "illustrative"},
      {"observed": "Thx", "canonical": "thanks", "requires_context": "yes"},
      {"canonical": 5},
      "not an object"
    ]
  })"));
  // Four items: plz, Thx, and one empty item each for the entry with a non-string canonical and
  // the entry that is not an object.
  ASSERT_EQ(corpus.items.size(), 4u);
  EXPECT_EQ(corpus.items[0].observed, "plz");
  EXPECT_EQ(corpus.items[0].source, "chat-shorthand");
  EXPECT_TRUE(corpus.items[0].requires_context);
  EXPECT_EQ(corpus.items[1].observed, "Thx");  // kept as written
  // Only a JSON true sets requires_context; the string "yes" reads as false.
  EXPECT_FALSE(corpus.items[1].requires_context);
  // Missing or non-string fields read as empty texts instead of dropping the entry.
  for (int i : {2, 3}) {
    EXPECT_EQ(corpus.items[i].observed, "");
    EXPECT_EQ(corpus.items[i].canonical, "");
    EXPECT_EQ(corpus.items[i].source, "");
  }
  std::vector<std::string> excluded = {
      "gonna \u2192 going to (multi-word or unclear target; not word-level)",
      "dunno \u2192 don't know (multi-word or unclear target; not word-level)",
      "gr8 \u2192 great (multi-word or unclear target; not word-level)",
      "caf\u00e9 \u2192 cafe (multi-word or unclear target; not word-level)",
  };
  // Each excluded pair reads "observed → canonical" followed by the reason in brackets, in the
  // entries' order.
  EXPECT_EQ(corpus.excluded_pairs, excluded);
  // Every string observed counts, the illustrative and excluded ones included.
  std::vector<std::string> observed = {"plz", "gonna", "dunno", "gr8", "caf\u00e9", "wen", "thx"};
  // observed_texts are lower-cased ("Wen" becomes "wen") while items keep the form as written; the
  // two broken entries add nothing here.
  EXPECT_EQ(corpus.observed_texts, observed);
  // Protected terms keep their letter case and order.
  EXPECT_EQ(corpus.protected_terms, (std::vector<std::string>{"TORV", "Vexto"}));
}

TEST(read_bench_corpus, context_comes_from_the_first_message_holding_the_form) {
  // Context comes from the first raw message holding the observed form as a whole word; the
  // message without a "raw" string is skipped.
  BenchCorpus corpus = read_bench_corpus(parse_or_die(R"({
    "raw_messages": [
      {"raw": "nothing here"},
      {"other": 1},
      {"raw": "Plz send it, plz!"},
      {"raw": "ok plz"},
      {"raw": "see u tmrw"}
    ],
    "entries": [
      {"observed": "plz", "canonical": "please"},
      {"observed": "tmrw", "canonical": "tomorrow"},
      {"observed": "see", "canonical": "see"},
      {"observed": "Tmrw", "canonical": "tomorrow"},
      {"observed": "nope", "canonical": "no"},
      {"observed": "plz", "canonical": "please"}
    ]
  })"));
  ASSERT_EQ(corpus.items.size(), 6u);
  auto context = [&](int i) { return std::make_pair(corpus.items[i].prev, corpus.items[i].next); };
  using Opt = std::optional<std::string>;
  // After lower-casing, "plz" first matches "Plz" at the start of the third message, so prev is
  // the sentence-start mark <s> and next is "send"; "ok plz" is never consulted.
  EXPECT_EQ(context(0), std::make_pair(Opt("<s>"), Opt("send")));
  // "tmrw" ends "see u tmrw", so next is the sentence-end mark </s>.
  EXPECT_EQ(context(1), std::make_pair(Opt("u"), Opt("</s>")));
  EXPECT_EQ(context(2), std::make_pair(Opt("<s>"), Opt("u")));
  EXPECT_EQ(context(3), std::make_pair(Opt(), Opt()));  // message words are lower case
  EXPECT_EQ(context(4), std::make_pair(Opt(), Opt()));
  // A repeated entry gets the same context again, not the next occurrence.
  EXPECT_EQ(context(5), context(0));
}

TEST(split_bench_items, even_fnv_hash_learns_odd_or_empty_is_held_out) {
  // FNV-1a 64: "a" is 0xaf63dc4c8601ec8c (even), "b" is 0xaf63df4c8601f1a5 (odd).
  std::vector<BenchItem> items;
  // Two copies of each letter plus an empty form show how duplicates and the empty text are
  // placed.
  for (const char* observed : {"a", "b", "", "a", "b"})
    items.push_back(BenchItem{observed, "x", "", {}, {}, false});
  // The set depends only on the observed text, so identical forms always land together.
  BenchSplit split = split_bench_items(items);
  ASSERT_EQ(split.learning.size(), 2u);
  ASSERT_EQ(split.heldout.size(), 3u);
  // Each set keeps the input order of its items.
  EXPECT_EQ(split.learning[0].observed, "a");
  EXPECT_EQ(split.learning[1].observed, "a");
  EXPECT_EQ(split.heldout[0].observed, "b");
  EXPECT_EQ(split.heldout[1].observed, "");
  EXPECT_EQ(split.heldout[2].observed, "b");
}

}  // namespace
}  // namespace torv::drel::bench
