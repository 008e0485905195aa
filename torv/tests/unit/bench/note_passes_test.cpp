// The prose-line filter and the two passes over the design note.

#include "drel/bench/note_passes.h"

#include <gtest/gtest.h>

#include <regex>

#include "unit/bench/bench_fixture.h"

namespace torv::drel::bench {
namespace {

// Returns the trimmed texts of the prose lines of `note`.
std::vector<std::string> prose(const std::string& note) {
  // Keeps only each line's trimmed `text` and drops its word list, so the table below can compare
  // plain strings.
  std::vector<std::string> texts;
  for (const ProseLine& line : prose_lines(note)) texts.push_back(line.text);
  return texts;
}

// Each case is a note and the exact prose lines it should yield, in order. The first case sets the
// cut-off: "this has four words" is kept and "three words only" is dropped.
TEST(prose_lines, filter_table) {
  struct Case {
    const char* name;
    std::string note;
    std::vector<std::string> want;
  };
  // Several edge cases are covered here. Only a line whose first non-blank characters are ```
  // toggles the fence, so backquotes in mid-line have no effect. A fence left open hides the rest
  // of the note. A row that is skipped as a table never opens a fence. The bare substring "http"
  // in "httpserver" is enough to skip a line.
  const Case cases[] = {
      {"four words pass, three do not",
       "this has four words\nthree words only\n",
       {"this has four words"}},
      {"trimmed, CRLF and a last line without a line feed",
       "  \xE2\x80\x83this line is kept \r\nand so is this one",
       {"this line is kept", "and so is this one"}},
      {"fence with a language name, closed by a bare fence",
       "```cpp\nint main is code here\n```\nafter the fence it counts\n",
       {"after the fence it counts"}},
      {"indented fence toggles, inline backquotes do not",
       "   ```\ninside the fence line here\n   ```\nsay ``` in the middle of a line\nplain text line here now\n",
       {"plain text line here now"}},
      {"an unclosed fence skips to the end",
       "before the fence line ok\n```\nnever seen prose line here\n",
       {"before the fence line ok"}},
      {"tables, arrows, quotes, backquotes and http",
       "| a | b | c | d |\nthis maps a \xE2\x86\x92 b ok\nhe said \"so\" very loudly\n"
       "use the `drel` tool here\nsee https://example.org for more\nthe word httpserver is skipped too\n",
       {}},
      {"a skipped line leaves the fence alone",
       "| table ```\nstill prose in this line\n",
       {"still prose in this line"}},
      {"blank and white-space lines", "\n   \n\t\n", {}},
  };
  // SCOPED_TRACE puts the case name in front of any failure, so a failing row can be found without
  // a debugger.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(prose(c.note), c.want);
  }
  // Word splitting: "42" yields no word, letters are lower-cased, the apostrophe stays inside
  // "don't", and the colon, comma and exclamation mark are stripped.
  std::vector<ProseLine> lines = prose_lines("Don't stop: 42 cats, now!\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].words, (std::vector<std::string>{"don't", "stop", "cats", "now"}));
}

TEST(entry_words, splits_every_observed_text) {
  // Digits split a text as spaces do, so "gr8 m8" gives "gr" and "m". Each observed text is split
  // into its words.
  WordSet words = entry_words({"plz", "gr8 m8", "don't know", "wen"});
  EXPECT_EQ(words, (WordSet{"don't", "gr", "know", "m", "plz", "wen"}));
  // corpus_filter is true as soon as one word of the line is in the set. "a" alone would not
  // match, so "plz" decides the first call and "please" fails the second.
  EXPECT_TRUE(corpus_filter({"a", "plz"}, words));
  EXPECT_FALSE(corpus_filter({"a", "please"}, words));
  // corpus_items keeps the words found in the second argument, in input order and with repeats, so
  // "x" is dropped and "plz" appears twice. any_in_second reports whether any kept word is also in
  // the third set.
  CorpusItems items = corpus_items({"plz", "x", "wen", "plz"}, words, {"wen"});
  EXPECT_EQ(items.words, (std::vector<std::string>{"plz", "wen", "plz"}));
  EXPECT_TRUE(items.any_in_second);
  EXPECT_FALSE(corpus_items({"plz"}, words, {"wen"}).any_in_second);
}

TEST(false_correction_pass, counts_changes_in_lines_free_of_entry_words) {
  engine::Engine personal = testing::small_engine();
  // Lines 0 and 2 of the analysed lines are the held-out half.
  std::vector<ProseLine> lines = prose_lines(
      "please give the message pls\n"        // analysed, k = 0
      "we use plz in this line here\n"       // holds an entry word: skipped
      "the quick brown thing jumps today\n"  // analysed, k = 1
      "thx for the new book\n");             // analysed, k = 2
  FalseCorrection f = false_correction_pass(personal, lines, entry_words({"plz"}));
  EXPECT_EQ(f.lines, 3u);
  EXPECT_EQ(f.words, 5u + 6u + 5u);
  EXPECT_EQ(f.holdout_words, 5u + 5u);
  EXPECT_EQ(f.changed, 2u);
  EXPECT_EQ(f.holdout_changed, 2u);
  EXPECT_DOUBLE_EQ(f.rate, 2.0 / 16.0);
  ASSERT_EQ(f.examples.size(), 2u);
  // An example reads "observed → suggestion (confidence)", with the confidence printed to two
  // decimals. The regex accepts 0.xx or 1.xx.
  EXPECT_TRUE(
      std::regex_match(f.examples[0], std::regex("pls \xE2\x86\x92 please \\([01]\\.[0-9]{2}\\)")))
      << f.examples[0];
  EXPECT_TRUE(
      std::regex_match(f.examples[1], std::regex("thx \xE2\x86\x92 thanks \\([01]\\.[0-9]{2}\\)")))
      << f.examples[1];

  // With no lines, every count is zero and rate is 0.0, not the result of dividing zero by zero.
  FalseCorrection none = false_correction_pass(personal, {}, {});
  EXPECT_EQ(none.lines + none.words + none.changed + none.holdout_changed + none.holdout_words, 0u);
  EXPECT_EQ(none.rate, 0.0);
  EXPECT_TRUE(none.examples.empty());
}

TEST(false_correction_pass, keeps_at_most_twenty_five_examples) {
  engine::Engine personal = testing::small_engine();
  std::string note;
  // Nine identical five-word lines, each giving three changes (pls, thx, pls), so changed = 9 × 3
  // = 27.
  for (int i = 0; i < 9; ++i) note += "pls thx pls and more\n";
  FalseCorrection f = false_correction_pass(personal, prose_lines(note), {});
  EXPECT_EQ(f.changed, 27u);
  // The count keeps running past the cap, while the example list stops at 25 entries.
  EXPECT_EQ(f.examples.size(), 25u);
}

// Returns the full engine that has learned "dose" for "does", so it looks at every "dose".
engine::Engine engine_that_learned_dose() {
  // Builds a profile whose single learned pair is "dose" → "does". The result of learn_observation
  // is discarded because the test only needs its side effect on the profile.
  engine::Profile profile = engine::new_profile("full");
  (void)engine::learn_observation(profile,
                                  {"dose", "does", engine::Trust::RepeatedObservation, "test"});
  engine::Engine full = testing::small_engine(profile);
  // "dose" must also be in the vocabulary at some frequency before the engine will consider it as
  // a real word.
  engine::add_word(full.vocab, "dose", 30);  // just frequent enough, and still doubted
  return full;
}

TEST(confusion_pass, counts_only_confusion_words_in_lines_that_hold_one) {
  engine::Engine full = engine_that_learned_dose();
  engine::add_word(full.vocab, "thnx", 3);
  std::vector<BenchItem> items = {
      {"Dose", "does", "", {}, {}, false},    // frequent: lower-cased into the set
      {"Well", "we'll", "", {}, {}, false},   // frequent, but never reported without context
      {"thnx", "thanks", "", {}, {}, false},  // known, but rare
      {"zzkq", "quick", "", {}, {}, false},   // unknown
  };
  // Observed texts are lower-cased before the lookup. Only the two frequent words stay in the set.
  // "thnx" was added at frequency 3 and is too rare, and "zzkq" was never added.
  WordSet confusion = confusion_words(full, items);
  EXPECT_EQ(confusion, (WordSet{"dose", "well"}));

  WordSet entries = entry_words({"dose", "well", "thnx", "zzkq"});
  // 120 characters makes the fourth line longer than the 90-character cut applied to examples.
  std::string long_tail(120, 'x');
  std::vector<ProseLine> lines = prose_lines(
      "well the dose is well known\n"  // one reported confusion token, three entry words
      "thnx for the book today\n"      // entry word, but no confusion word
      "this line has no entry words\n"
      "\xC3\xA9t\xC3\xA9 dose " +
      long_tail + " a b\n");
  // Only lines holding a confusion word are counted, so lines = 2 (the first and fourth lines).
  // Occurrences are "well" twice plus "dose" once in the first line and "dose" once in the fourth,
  // giving 4. Just two of these are reported, one per line.
  ConfusionNoise c = confusion_pass(full, lines, entries, confusion);
  // The confusion words come back as a sorted vector built from the set.
  EXPECT_EQ(c.confusion_words, (std::vector<std::string>{"dose", "well"}));
  EXPECT_EQ(c.lines, 2u);
  EXPECT_EQ(c.occurrences, 4u);
  EXPECT_EQ(c.flagged + c.changed, 2u);
  ASSERT_EQ(c.examples.size(), 2u);
  // An example reads "<outcome> <word>: <line>", and the outcome may be any of the four kinds.
  EXPECT_TRUE(std::regex_match(
      c.examples[0],
      std::regex("(AutoCorrected|Normalised|Suggested|Kept) dose: well the dose is well known")))
      << c.examples[0];
  // Ninety characters of the line, the two-byte letters counting once each.
  std::string cut = "\xC3\xA9t\xC3\xA9 dose " + std::string(90 - 9, 'x');
  // The prefix up to the x's is nine characters: two two-byte letters, "t", two spaces and "dose".
  // That leaves 90 − 9 = 81 x's before the cut.
  EXPECT_EQ(c.examples[1].substr(c.examples[1].find(": ") + 2), cut);

  // With an empty confusion set, nothing is counted even though the lines hold entry words.
  ConfusionNoise nothing = confusion_pass(full, lines, entries, {});
  EXPECT_TRUE(nothing.confusion_words.empty());
  EXPECT_EQ(nothing.lines + nothing.occurrences + nothing.flagged + nothing.changed, 0u);
}

TEST(confusion_pass, keeps_at_most_fifteen_examples) {
  engine::Engine full = engine_that_learned_dose();
  std::string note;
  // Four lines of seven words, each holding "dose" four times, give 16 reported occurrences.
  for (int i = 0; i < 4; ++i) note += "dose and dose and dose and dose\n";
  ConfusionNoise c = confusion_pass(full, prose_lines(note), {"dose"}, {"dose"});
  EXPECT_EQ(c.flagged + c.changed, 16u);
  // Examples are capped at 15 while the count reaches 16.
  EXPECT_EQ(c.examples.size(), 15u);
}

}  // namespace
}  // namespace torv::drel::bench
