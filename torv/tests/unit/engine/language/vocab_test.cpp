/*
 * Tests load_vocab on a directory with no cache, and the Vocab functions it fills: how vocab.tsv
 * lines become words and frequencies, how spellings that differ only in letter case merge, how
 * bigram and context files are read or skipped, and which lookups ignore case. Each test builds
 * its data in a fresh TempDir, so no test depends on another's files. The skeleton_key cases at
 * the end check the word keys without any files.
 */
#include "drel/engine/language/vocab.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/temp_dir.h"

namespace torv::drel::engine {
namespace {

using support::TempDir;

// Writes `vocab_tsv` as the only file of a new directory and loads it with no cache. A failed load
// is recorded as a test failure and gives back an empty Vocab, so later checks fail plainly
// instead of reading a missing value.
Vocab load_words(const std::string& vocab_tsv) {
  TempDir dir;
  dir.write("vocab.tsv", vocab_tsv);
  auto vocab = load_vocab(dir.path(), std::nullopt);
  EXPECT_TRUE(vocab) << vocab.error();
  return vocab ? std::move(vocab).value() : Vocab{};
}

// Returns nullopt when the word is absent, which keeps it apart from a word stored with frequency
// 0.
std::optional<std::uint64_t> freq_of(const Vocab& vocab, const std::string& word) {
  auto id = word_id(vocab, word);
  if (!id) return std::nullopt;
  return vocab.freqs[*id];
}

// The stored spelling is "word" in both orders, even when "Word" comes first, and the frequency is
// the larger of the two.
TEST(vocab, letter_case_variants_merge_into_the_largest_frequency) {
  for (const char* text : {"Word\t5\nword\t9\n", "word\t9\nWORD\t5\n"}) {
    SCOPED_TRACE(text);
    Vocab vocab = load_words(text);
    ASSERT_EQ(vocab.words.size(), 1u);
    EXPECT_EQ(vocab.words[0], "word");
    EXPECT_EQ(vocab.freqs[0], 9u);
  }
}

// Each line shows one parsing rule. A field after a second tab is ignored here, unlike in
// bigrams.tsv. A leading "+" is allowed. A sign alone, a minus, a trailing space or one past the
// 64-bit maximum each read as 0 but still store the word. A line with no tab, or a blank line,
// stores nothing.
TEST(vocab, vocab_lines_and_counts) {
  Vocab vocab = load_words(
      "third\t7\tignored\n"
      "plus\t+8\n"
      "minus\t-1\n"
      "spaced\t5 \n"
      "empty\t\n"
      "loneplus\t+\n"
      "notab 3\n"
      "\n"
      "max\t18446744073709551615\n"
      "over\t18446744073709551616\n"
      "caf\xc3\xa9 au\t4\n"
      "\t2\n");
  struct Case {
    const char* word;
    // nullopt means the word must be absent.
    std::optional<std::uint64_t> freq;
  } cases[] = {
      {"third", 7},
      {"plus", 8},
      {"minus", 0},
      {"spaced", 0},
      {"empty", 0},
      {"loneplus", 0},
      {"notab", std::nullopt},
      {"notab 3", std::nullopt},
      {"max", 18446744073709551615ull},
      {"over", 0},
      {"caf\xc3\xa9 au", 4},
      {"", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(freq_of(vocab, c.word), c.freq);
  }
  // Of the 12 lines, all but "notab 3" and the blank line store a word: 10.
  EXPECT_EQ(vocab.words.size(), 10u);
}

// A carriage return is dropped only when a line feed follows it.
TEST(vocab, carriage_returns_before_line_feeds_are_dropped) {
  Vocab vocab = load_words("alpha\t5\r\nbeta\t6\r\ngamma\t7\r");
  EXPECT_EQ(freq_of(vocab, "alpha"), 5u);
  EXPECT_EQ(freq_of(vocab, "beta"), 6u);
  // The final CR has no LF after it, so it stays in the count, which then reads as 0.
  EXPECT_EQ(freq_of(vocab, "gamma"), 0u);
}

// Ids follow first appearance. "Cell" merges into id 0 and raises its frequency to 4. by_len has
// one slot per byte length up to the longest word (4), so 5 slots. "cell", "call" and "kill" all
// have the key "kl", which leaves 2 keys counting the one for "ab".
TEST(vocab, ids_lengths_and_skeletons_follow_insertion_order) {
  Vocab vocab = load_words("cell\t1\nab\t1\ncall\t1\nCell\t4\nkill\t1\n");
  ASSERT_EQ(vocab.words, (std::vector<std::string>{"cell", "ab", "call", "kill"}));
  EXPECT_EQ(vocab.freqs, (std::vector<std::uint64_t>{4, 1, 1, 1}));
  ASSERT_EQ(vocab.by_len.size(), 5u);
  EXPECT_TRUE(vocab.by_len[0].empty());
  EXPECT_TRUE(vocab.by_len[3].empty());
  EXPECT_EQ(vocab.by_len[2], (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(vocab.by_len[4], (std::vector<std::uint32_t>{0, 2, 3}));
  ASSERT_TRUE(vocab.skeletons.find("kl"));
  EXPECT_EQ(vocab.skeletons.find("kl")->to_vector(), (std::vector<std::uint32_t>{0, 2, 3}));
  EXPECT_EQ(vocab.skeletons.size(), 2u);
}

// The length-0 slot exists even with no words, and the empty word is not a word until a line
// stores it.
TEST(vocab, empty_vocabulary_still_has_a_length_list) {
  Vocab vocab = load_words("");
  EXPECT_TRUE(vocab.words.empty());
  ASSERT_EQ(vocab.by_len.size(), 1u);
  EXPECT_TRUE(vocab.by_len[0].empty());
  EXPECT_FALSE(word_id(vocab, ""));
}

// Only a problem with vocab.tsv fails the load, and its message starts with the file name. An
// invalid byte in bigrams.tsv drops every bigram, even the valid "a b" line before it, while the
// context files still load.
TEST(vocab, unreadable_vocab_file_is_the_only_failure) {
  TempDir dir;
  auto missing = load_vocab(dir.path(), std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "vocab.tsv: No such file or directory");

  dir.write("vocab.tsv", "caf\xe9\t3\n");
  auto latin1 = load_vocab(dir.path(), std::nullopt);
  ASSERT_FALSE(latin1);
  EXPECT_EQ(latin1.error(), "vocab.tsv: stream did not contain valid UTF-8");

  dir.write("vocab.tsv", "a\t1\nb\t2\n");
  dir.write("bigrams.tsv", "a b\t5\n\xff\n");
  dir.write("context_unigrams.tsv", "a\t1\n");
  dir.write("context_bigrams.tsv", "a b\t1\n");
  auto vocab = load_vocab(dir.path(), std::nullopt);
  ASSERT_TRUE(vocab);
  EXPECT_EQ(vocab->bigrams.size(), 0u);
  EXPECT_TRUE(vocab->context.has_value());
}

TEST(vocab, bigram_lines) {
  TempDir dir;
  dir.write("vocab.tsv", "a\t1\nb\t1\nc\t1\nd\t1\ne\t1\n");
  dir.write("bigrams.tsv",
            "a b\t5\n"     // stored
            "A c\t6\n"     // a capital matches nothing
            "a\tc\t7\n"    // a tab instead of the space
            "b c\t8\t9\n"  // a further tab makes the count 0
            "c d\t1\n"
            "c d\t2\n"      // the last line of a pair wins
            "d x\t3\n"      // x is no word
            "d e e\t4\n");  // the second word is "e e"
  auto vocab = load_vocab(dir.path(), std::nullopt);
  ASSERT_TRUE(vocab);
  EXPECT_EQ(bigram_count(*vocab, "a", "b"), 5u);
  // Lookups ignore case, although the file's "A c" line matched no word.
  EXPECT_EQ(bigram_count(*vocab, "A", "B"), 5u);
  EXPECT_EQ(bigram_count(*vocab, "a", "c"), 0u);
  EXPECT_EQ(bigram_count(*vocab, "b", "c"), 0u);
  // The "b c" pair is stored with count 0, so find has a value where bigram_count reports 0.
  EXPECT_TRUE(vocab->bigrams.find(*word_id(*vocab, "b"), *word_id(*vocab, "c")).has_value());
  EXPECT_EQ(bigram_count(*vocab, "c", "d"), 2u);
  EXPECT_EQ(bigram_count(*vocab, "d", "x"), 0u);
  // Pairs are ordered: "a b" does not answer for "b a".
  EXPECT_EQ(bigram_count(*vocab, "b", "a"), 0u);
  // The three stored pairs are a-b, b-c and c-d. "d x" and "d e e" name no word.
  EXPECT_EQ(vocab->bigrams.size(), 3u);
  EXPECT_FALSE(vocab->context.has_value());
}

// With either context file alone, no context model is built.
TEST(vocab, context_model_needs_both_files) {
  for (const char* present : {"context_unigrams.tsv", "context_bigrams.tsv"}) {
    SCOPED_TRACE(present);
    TempDir dir;
    dir.write("vocab.tsv", "a\t1\n");
    dir.write(present, "a\t1\n");
    auto vocab = load_vocab(dir.path(), std::nullopt);
    ASSERT_TRUE(vocab);
    EXPECT_FALSE(vocab->context.has_value());
  }
}

TEST(vocab, context_model_counts_ids_and_sentence_starts) {
  TempDir dir;
  dir.write("vocab.tsv", "hello\t1\n");
  dir.write("context_unigrams.tsv", "</s>\t10\nhello\t4\nWorld\t3\nhello\t6\nbad\t4294967296x\n");
  dir.write("context_bigrams.tsv",
            "<s> hello\t7\n"
            "<s> world\t5\n"             // context words are case sensitive: skipped
            "hello World\t4294967296\n"  // beyond 32 bits reads as 0
            "<s> World\t2\n");
  auto vocab = load_vocab(dir.path(), std::nullopt);
  ASSERT_TRUE(vocab);
  ASSERT_TRUE(vocab->context.has_value());
  const ContextModel& model = *vocab->context;
  // The count of "<s>" is 9, from the kept "<s> hello" (7) and "<s> World" (2). The two "hello"
  // lines keep separate slots with 4 and 6. "bad" reads as 0 at the last slot.
  EXPECT_EQ(model.counts, (std::vector<std::uint64_t>{9, 0, 10, 4, 3, 6, 0}));
  auto id_of = [&](const char* word) { return model.ids.find(word); };
  EXPECT_EQ(id_of("<s>"), 0u);
  EXPECT_EQ(id_of("</s>"), 2u);
  // The later "hello" line owns the name.
  EXPECT_EQ(id_of("hello"), 5u);
  EXPECT_FALSE(model.ids.find("world"));
  // 23 is the sum of the unigram file's counts, 10 + 4 + 3 + 6, without the 9 of "<s>".
  EXPECT_DOUBLE_EQ(model.total, 23.0);
  EXPECT_EQ(model.pairs.find(0, 5), std::optional<std::uint32_t>(7));
  EXPECT_EQ(model.pairs.find(5, 4), std::optional<std::uint32_t>(0));
  // The three pairs are <s>-hello, hello-World (with its count read as 0) and <s>-World.
  EXPECT_EQ(model.pairs.size(), 3u);
}

TEST(vocab, context_log_ratio_formula) {
  ContextModel model;
  model.counts = {0, 0, 10, 30};
  model.ids = {{"<s>", 0}, {"</s>", 1}, {"the", 2}, {"cat", 3}};
  model.total = 40.0;
  model.pairs.set(2, 3, 5);
  // No context id for the previous word and no pair: ln(50 / 50).
  EXPECT_NEAR(context_log_ratio(model, "unknown", "cat"), 0.0, 1e-12);
  // "the" has count 10 and no pair with an unknown word, so the ratio is 50 over 50 plus 10.
  EXPECT_NEAR(context_log_ratio(model, "the", "unknown"), std::log(50.0 / 60.0), 1e-12);
  double pw = 30.5 / 42.0;
  EXPECT_DOUBLE_EQ(context_log_ratio(model, "the", "cat"),
                   std::log(((50.0 * pw + 5.0) / 60.0) / pw));
  // Context names are case sensitive: "The" has no id and acts as an unknown previous word.
  EXPECT_NEAR(context_log_ratio(model, "The", "cat"), 0.0, 1e-12);
}

// word_id matches any letter case. A later add_word with a lower frequency leaves the stored 50 as
// it is.
TEST(vocab, word_id_ignores_letter_case) {
  Vocab vocab;
  add_word(vocab, "TORV", 50);
  EXPECT_EQ(word_id(vocab, "torv"), 0u);
  EXPECT_EQ(word_id(vocab, "ToRv"), 0u);
  EXPECT_FALSE(word_id(vocab, "torvs"));
  EXPECT_EQ(bigram_count(vocab, "torv", "nope"), 0u);
  add_word(vocab, "torv", 20);
  EXPECT_EQ(vocab.freqs[0], 50u);
}

// 20000 distinct words force the id table to grow many times. Ids must still equal insertion order
// and still be found when the lookup uses capitals.
TEST(vocab, word_ids_survive_table_growth) {
  Vocab vocab;
  for (int i = 0; i < 20000; ++i)
    add_word(vocab, "w" + std::to_string(i) + std::string(i % 23, 'x'), i);
  ASSERT_EQ(vocab.words.size(), 20000u);
  for (int i = 0; i < 20000; i += 7) {
    std::string word = "W" + std::to_string(i) + std::string(i % 23, 'X');
    ASSERT_EQ(word_id(vocab, word), static_cast<std::uint32_t>(i)) << word;
  }
  EXPECT_FALSE(word_id(vocab, "w20000"));
  EXPECT_EQ(vocab.word_ids.size(), 20000u);
}

// Among these cases, a first vowel stays ("apple", "ugh") while later vowels go, and doubled
// letters collapse. A lone byte 0xE9 comes out in the key as the two-byte sequence C3 A9, and two
// of them give one.
TEST(vocab, skeleton_keys) {
  struct Case {
    const char* word;
    const char* key;
  } cases[] = {
      {"phone", "fn"},
      {"Quick", "k"},
      {"cell", "kl"},
      {"school", "skhl"},
      {"apple", "apl"},
      {"yes", "ys"},
      {"", ""},
      {"a", "a"},
      {"zoo", "s"},
      {"pphh", "pfh"},
      {"backpack", "bkpk"},
      {"ugh", "ugh"},
      {"hzs", "hs"},
      {"caf\xe9", "kf\xc3\xa9"},
      {"\xe9\xe9", "\xc3\xa9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(skeleton_key(c.word), c.key);
  }
}

}  // namespace
}  // namespace torv::drel::engine
