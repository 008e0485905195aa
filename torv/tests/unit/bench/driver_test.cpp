// The whole benchmark run on small fixtures: the report's content, the command's
// summary, and each failure with its text.

#include "drel/bench/driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "common/json/writer.h"
#include "common/sys/fs.h"
#include "support/scoped_env.h"
#include "support/scratch_test.h"
#include "unit/bench/bench_fixture.h"

namespace torv::drel::bench {
namespace {

// A note without prose lines and without words that could become noise targets.
const char* const kBareNote = "```\ncode only\n```\n| a | b |\n";

// A seed lexicon with pairs, context, an excluded entry and protected terms.
const char* const kSeed = R"({
  "protected_terms_seed": ["TORV", "Vexto"],
  "raw_messages": [{"raw": "pls send the msg"}, {"raw": "thnx for the book"}],
  "entries": [
    {"observed": "thnx", "canonical": "thanks", "source": "chat-shorthand"},
    {"observed": "tht", "canonical": "that", "source": "typing-slip"},
    {"observed": "teh", "canonical": "the", "source": "typing-slip"},
    {"observed": "becuase", "canonical": "because", "source": "typing-slip"},
    {"observed": "wrld", "canonical": "world", "source": "typing-slip"},
    {"observed": "gonna", "canonical": "going to", "source": "chat-shorthand"}
  ]
})";

// A scratch repository: source folder "torv" with language data, seed and note beside it.
class BenchRun : public support::ScratchTest {
 protected:
  BenchRun() : ScratchTest("drel-bench") {}
  // Each test gets a fresh layout: language data under torv, the seed in the sibling torv1.0 and
  // the note under docs, which note() reaches as ../docs from the source folder.
  void SetUp() override {
    ScratchTest::SetUp();
    // Without a base setup there is no scratch area to write into, so setup stops here.
    if (HasFatalFailure()) return;
    // The engine cache points at a folder inside the scratch area so runs touch no cache outside
    // it; the folder is created up front.
    env_.set("DREL_CACHE_DIR", file("cache"));
    (void)sys::make_dirs(file("cache"));
    write("torv/datasets/english/vocab.tsv", testing::vocab_tsv());
    write("torv1.0/ulmere_lexicon_seed.json", kSeed);
    // One prose line, which later shows up as false_correction.lines == 1; the evaluation folder
    // made next is required, since the command fails without it.
    write("docs/RZ-0.01.md", "The quick brown thing jumps over the lazy river today.\n");
    (void)sys::make_dirs(file("torv/datasets/evaluation"));
  }

  std::string src() const { return file("torv"); }
  std::string seed() const { return file("torv1.0/ulmere_lexicon_seed.json"); }
  std::string note() const { return sys::join(src(), "../docs/RZ-0.01.md"); }
  std::string lang() const { return sys::join(src(), "datasets/english"); }
  // The lambdas capture copies of the paths, so the lookups stay valid after this call; overrides
  // keep their defaults.
  BenchLookups lookups() const {
    std::string root = src(), seed_path = seed();
    return BenchLookups{[root] { return std::optional<std::string>(root); },
                        [seed_path] { return Result<std::string>(seed_path); }, BenchOverrides{}};
  }
  // The report location is derived from the source folder by report_path.
  std::string report_file() const { return report_path(src()); }

  support::ScopedEnv env_;
};

// An object with no keys gives no items, and the code-and-table note gives no prose lines or noise
// targets, so every count is zero and only the vocabulary size varies.
TEST_F(BenchRun, empty_seed_lexicon_still_gives_all_thirteen_members) {
  write("torv1.0/ulmere_lexicon_seed.json", "  {}\n");
  write("docs/RZ-0.01.md", kBareNote);
  auto report = run_bench(lang(), seed(), note());
  ASSERT_TRUE(report) << report.error();
  auto text = bench_report_json(*report);
  ASSERT_TRUE(text);
  // Indentation inside these raw strings is part of the expected text; synthetic_zero is nested
  // one level deeper than metrics_zero.
  std::string metrics_zero = R"({
    "n": 0,
    "top1": 0.0,
    "top5": 0.0,
    "auto_precision": null,
    "auto_coverage": 0.0
  })";
  // With no learned counts every edit operation's cost factor is 1.0, listed in edit_op_names
  // order and joined with ",\n".
  std::string factors;
  for (std::string_view name : engine::edit_op_names()) {
    factors += std::string(factors.empty() ? "" : ",\n") + "    \"" + std::string(name) + "\": 1.0";
  }
  std::string synthetic_zero = R"({
      "n": 0,
      "top1": 0.0,
      "top5": 0.0,
      "auto_precision": null,
      "auto_coverage": 0.0
    })";
  // The whole report is compared as text, so key order, number formatting (0.0 for shares, null
  // for a missing precision) and run names are all fixed; only baseline run names carry their item
  // and skip counts.
  std::string want = "{\n  \"engine\": \"drel-0.4.0\",\n  \"vocabulary_size\": " +
                     std::to_string(report->vocabulary_size) +
                     ",\n  \"learning_pairs\": 0,\n  \"learned_op_counts\": {},\n"
                     "  \"learned_cost_factors\": {\n" +
                     factors +
                     "\n  },\n"
                     "  \"real_heldout_baseline\": " +
                     metrics_zero +
                     ",\n"
                     "  \"real_heldout_personal\": " +
                     metrics_zero +
                     ",\n"
                     "  \"real_heldout_items\": [],\n"
                     "  \"real_learning_set_personal\": " +
                     metrics_zero +
                     ",\n"
                     "  \"false_correction\": {\n    \"holdout_changed\": 0,\n"
                     "    \"holdout_words\": 0,\n    \"lines\": 0,\n    \"words\": 0,\n"
                     "    \"changed\": 0,\n    \"rate\": 0.0,\n    \"examples\": []\n  },\n"
                     "  \"confusion_noise\": {\n    \"confusion_words\": [],\n    \"lines\": 0,\n"
                     "    \"occurrences\": 0,\n    \"flagged\": 0,\n    \"changed\": 0,\n"
                     "    \"examples\": []\n  },\n"
                     "  \"synthetic\": {\n"
                     "    \"person-like noise: baseline (n=0, skipped 0)\": " +
                     synthetic_zero +
                     ",\n"
                     "    \"person-like noise: personal\": " +
                     synthetic_zero +
                     ",\n"
                     "    \"uniform noise: baseline (n=0, skipped 0)\": " +
                     synthetic_zero +
                     ",\n"
                     "    \"uniform noise: personal\": " +
                     synthetic_zero +
                     "\n  },\n"
                     "  \"excluded_pairs\": []\n}";
  EXPECT_EQ(*text, want);
  // The fixture's word list alone exceeds this bound, so only a lower bound is checked.
  EXPECT_GT(report->vocabulary_size, 250u);
}

TEST_F(BenchRun, learns_the_learning_set_and_scores_both_sets) {
  auto report = run_bench(lang(), seed(), note());
  ASSERT_TRUE(report) << report.error();
  // FNV-1a parity puts each observed form in one set; together they hold the five items.
  EXPECT_EQ(report->real_heldout_baseline.n + report->learning_pairs, 5u);
  // The personal engine is also scored on the pairs it learned from, so that set's n equals
  // learning_pairs.
  EXPECT_EQ(report->real_learning_set_personal.n, report->learning_pairs);
  EXPECT_EQ(report->real_heldout_items.size(), report->real_heldout_baseline.n);
  EXPECT_EQ(report->vocabulary_size,
            testing::small_engine().vocab.words.size() + 2);  // + TORV, Vexto
  std::uint64_t learned = 0;
  for (const auto& [op, count] : report->learned_op_counts) learned += count;
  EXPECT_GT(learned, 0u);
  // The cost factors must equal what the engine's own function derives from the learned counts.
  EXPECT_EQ(report->learned_cost_factors,
            engine::cost_factors_from_counts(report->learned_op_counts));
  EXPECT_EQ(report->excluded_pairs.size(), 1u);
  EXPECT_EQ(report->false_correction.lines, 1u);
  // Two noise kinds, each scored on the baseline and on the personal engine.
  EXPECT_EQ(report->synthetic.size(), 4u);
}

TEST_F(BenchRun, command_writes_the_report_and_returns_the_sorted_summary) {
  // Arguments after "bench" are ignored; the second run below passes none.
  auto summary = bench_command({"bench", "ignored"}, lookups());
  ASSERT_TRUE(summary) << summary.error();
  auto first = sys::read_file(report_file());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->substr(first->size() - 2), "}\n");
  // Elapsed time goes only into the summary, which keeps the report file identical between runs.
  EXPECT_EQ(first->find("elapsed"), std::string::npos);
  std::vector<std::string> keys;
  // The summary's keys come back in sorted order.
  for (auto it = summary->begin(); it != summary->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"confusion_noise", "elapsed_s", "false_correction",
                                            "learning_set_personal", "real_heldout", "report",
                                            "synthetic"}));
  EXPECT_EQ((*summary)["report"], report_file());
  EXPECT_TRUE((*summary)["elapsed_s"].is_number_float());
  // Each summary group has a fixed number of members.
  EXPECT_EQ((*summary)["real_heldout"].size(), 2u);
  EXPECT_EQ((*summary)["synthetic"].size(), 4u);
  EXPECT_EQ((*summary)["confusion_noise"].size(), 4u);
  EXPECT_EQ((*summary)["false_correction"].size(), 3u);

  auto again = bench_command({"bench"}, lookups());
  ASSERT_TRUE(again);
  // A second run rewrites the report byte for byte, so the output is deterministic for fixed
  // inputs.
  EXPECT_EQ(*sys::read_file(report_file()), *first);
}

TEST_F(BenchRun, failures_give_their_texts_and_leave_an_earlier_report_alone) {
  // Every failure below must leave this placeholder untouched, as the check further down confirms.
  ASSERT_TRUE(sys::write_file(report_file(), "earlier"));
  BenchLookups no_root = lookups();
  no_root.source_root = [] { return std::optional<std::string>(); };
  // A missing source root gives the fixed kNeedsSourceFolder text.
  EXPECT_EQ(bench_command({"bench"}, no_root).error(), kNeedsSourceFolder);
  BenchLookups no_seed = lookups();
  no_seed.seed_path = [] { return Result<std::string>(fail("no seed here")); };
  // The seed lookup's own error text is passed through unchanged.
  EXPECT_EQ(bench_command({"bench"}, no_seed).error(), "no seed here");

  // A byte that is not valid UTF-8, and then text after a complete document, each fail with the
  // JSON parser's message.
  write("torv1.0/ulmere_lexicon_seed.json", "{\"entries\": [\xff]}");
  EXPECT_EQ(bench_command({"bench"}, lookups()).error(), "stream did not contain valid UTF-8");
  write("torv1.0/ulmere_lexicon_seed.json", "{} {}");
  EXPECT_EQ(bench_command({"bench"}, lookups()).error(), "trailing characters at line 1 column 4");
  write("torv1.0/ulmere_lexicon_seed.json", kSeed);
  // Invalid UTF-8 in the note fails the same way, even though the seed now parses.
  write("docs/RZ-0.01.md", "caf\xe9");
  EXPECT_EQ(bench_command({"bench"}, lookups()).error(), "stream did not contain valid UTF-8");
  (void)sys::remove_file(note());
  // A missing note or a missing seed gives the system's message without any path.
  EXPECT_EQ(bench_command({"bench"}, lookups()).error(), "No such file or directory");
  (void)sys::remove_file(seed());
  EXPECT_EQ(bench_command({"bench"}, lookups()).error(), "No such file or directory");
  // None of the failed runs overwrote the earlier report.
  EXPECT_EQ(*sys::read_file(report_file()), "earlier");

  write("torv1.0/ulmere_lexicon_seed.json", kSeed);
  (void)sys::remove_file(sys::join(lang(), "vocab.tsv"));
  auto no_vocab = bench_command({"bench"}, lookups());
  ASSERT_FALSE(no_vocab);
  // rfind at position 0 is a prefix check: the error must start with the file name, while the rest
  // of the text is left open.
  EXPECT_EQ(no_vocab.error().rfind("vocab.tsv: ", 0), 0u) << no_vocab.error();
}

TEST_F(BenchRun, missing_evaluation_folder_fails_after_the_measurements) {
  std::error_code ec;
  // The error_code overload reports a failed removal instead of throwing.
  std::filesystem::remove_all(sys::join(src(), "datasets/evaluation"), ec);
  ASSERT_FALSE(ec) << ec.message();
  auto summary = bench_command({"bench"}, lookups());
  ASSERT_FALSE(summary);
  // The failure text is the system's message alone, with no path.
  EXPECT_EQ(summary.error(), "No such file or directory");
  // The command does not create the missing folder.
  EXPECT_FALSE(sys::exists(sys::join(src(), "datasets/evaluation")));
}

}  // namespace
}  // namespace torv::drel::bench
