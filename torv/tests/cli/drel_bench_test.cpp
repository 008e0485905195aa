// Runs `drel bench` as a process on a small source folder in a scratch directory.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "unit/bench/bench_fixture.h"

namespace {

using torv::support::Outcome;
using torv::support::read_text;
using torv::support::write_text;

// Seed lexicon placed at torv1.0/ulmere_lexicon_seed.json, beside the source folder rather than
// inside it. The tests check only the shape of the report and that two runs write identical bytes,
// not any figure drawn from these entries.
const char* const kBenchSeed = R"({
  "protected_terms_seed": ["TORV"],
  "raw_messages": [{"raw": "thnx for the book"}, {"raw": "see tht river"}],
  "entries": [
    {"observed": "thnx", "canonical": "thanks", "source": "chat-shorthand"},
    {"observed": "tht", "canonical": "that", "source": "typing-slip"},
    {"observed": "teh", "canonical": "the", "source": "typing-slip"},
    {"observed": "wrld", "canonical": "world", "source": "typing-slip"},
    {"observed": "gonna", "canonical": "going to", "source": "chat-shorthand"}
  ]
})";

// Note written to docs/RZ-0.01.md under the scratch root. It mixes headed prose with a fenced code
// block.
const char* const kBenchNote =
    "# Design\n\nThe engine reads every sentence before it makes a change.\n"
    "```\nbuild --fast\n```\nPeople often write quick messages without looking.\n";

// A scratch repository: "torv" with language data, the seed and the note beside it.
class DrelBench : public ::testing::Test {
 protected:
  // An empty path from the scratch directory means it could not be made, and SetUp stops on that
  // before any file is written.
  torv::support::TempDir temp_{"drel-bench-cli"};

  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    root_ = temp_.path();
    src_ = root_ + "/torv";
    // vocab.tsv comes from the shared bench fixture. No evaluation folder is created here, so each
    // test decides whether bench finds one.
    write_text(src_ + "/datasets/english/vocab.tsv", torv::drel::bench::testing::vocab_tsv());
    write_text(root_ + "/torv1.0/ulmere_lexicon_seed.json", kBenchSeed);
    write_text(root_ + "/docs/RZ-0.01.md", kBenchNote);
    // Home and cache folders exist before any run, because env() points drel at both of them.
    std::filesystem::create_directories(root_ + "/home");
    std::filesystem::create_directories(root_ + "/cache");
  }

  // The child gets only these two variables, so the source folder can come only from the working
  // folder passed to bench(). The cache stays inside the scratch directory.
  std::map<std::string, std::string> env() const {
    return {{"HOME", root_ + "/home"}, {"DREL_CACHE_DIR", root_ + "/cache"}};
  }
  Outcome bench(const std::string& cwd) {
    return torv::support::run(DREL_BIN, {"bench"}, env(), {cwd});
  }
  // The report path is fixed inside src_/datasets/evaluation, so a run started from any subfolder
  // still writes here.
  std::string report() const { return src_ + "/datasets/evaluation/drel-0.4-report.json"; }

  std::string root_, src_;
};

TEST_F(DrelBench, missing_evaluation_folder_fails_with_nothing_on_standard_output) {
  Outcome run = bench(src_);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "error: No such file or directory\n");
  // access returns nonzero when the path is absent, so the failing run must not have created the
  // evaluation folder itself.
  EXPECT_NE(::access((src_ + "/datasets/evaluation").c_str(), F_OK), 0);
}

TEST_F(DrelBench, writes_the_same_report_twice_and_prints_the_summary) {
  std::filesystem::create_directories(src_ + "/datasets/evaluation");
  // Found from a folder below the source folder, without DREL_HOME.
  std::filesystem::create_directories(src_ + "/datasets/english/sub");
  Outcome first = bench(src_ + "/datasets/english/sub");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  std::string report_text = read_text(report());
  ASSERT_FALSE(report_text.empty());
  // The report ends with a closing brace followed by exactly one newline.
  EXPECT_EQ(report_text.substr(report_text.size() - 2), "}\n");
  // The report file carries no timing field, which is what lets the second run's bytes equal the
  // first run's.
  EXPECT_EQ(report_text.find("elapsed"), std::string::npos);
  // rfind from position 0 is a prefix test: it returns 0 only when the report starts with these
  // exact bytes.
  EXPECT_EQ(report_text.rfind("{\n  \"engine\": \"drel-0.4.0\",\n  \"vocabulary_size\": ", 0), 0u);

  // The summary on standard output lists its keys in alphabetical order, and elapsed_s appears
  // only here. The one capture is the report path. [^]* matches any run of characters, newlines
  // included, which in ECMAScript syntax is what lets each section span lines.
  std::regex summary_shape(
      "\\{\n  \"confusion_noise\": \\{[^]*\n  \"elapsed_s\": [0-9.e-]+,\n  \"false_correction\": "
      "\\{[^]*\n  \"learning_set_personal\": \\{[^]*\n  \"real_heldout\": \\{[^]*\n  "
      "\"report\": \"([^\"]*)\",\n  \"synthetic\": \\{[^]*\n\\}\n");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(first.out, match, summary_shape)) << first.out;
  EXPECT_EQ(match[1].str(), report());

  // The second run starts from the source folder itself, not from the subfolder, and must still
  // reproduce the first report byte for byte.
  Outcome second = bench(src_);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(read_text(report()), report_text);
}

}  // namespace
