// Runs the built drel on the shipped language data and profile over a fixed set of messages
// and words, and compares every output byte with the recorded one. The benchmark's report
// must also come out byte for byte as committed.
//
// With DREL_GOLDEN_UPDATE=1 the recorded outputs are written instead of compared
// (tests/fixtures/golden/regenerate.sh does that after the data change).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using torv::support::Outcome;
using torv::support::read_text;
using torv::support::write_text;

const std::string kSource = std::string(TORV_SOURCE_ROOT) + "/torv";
const std::string kGolden = kSource + "/tests/fixtures/golden";

bool updating() {
  const char* value = std::getenv("DREL_GOLDEN_UPDATE");
  return value != nullptr && std::string(value) == "1";
}

// Decodes the two escapes a case line may hold: "\n" and "\t".
std::string unescape(const std::string& line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == 'n' || line[i + 1] == 't')) {
      out.push_back(line[++i] == 'n' ? '\n' : '\t');
    } else {
      out.push_back(line[i]);
    }
  }
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    std::size_t tab = line.find('\t', start);
    fields.push_back(unescape(line.substr(start, tab - start)));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// Replaces the figures that change from run to run: the timings and the scratch path.
std::string masked(std::string out, const std::string& scratch) {
  out = std::regex_replace(out, std::regex(R"("elapsed_ms": [0-9]+)"), "\"elapsed_ms\": 0");
  out = std::regex_replace(out, std::regex(R"("elapsed_s": [0-9.e+-]+)"), "\"elapsed_s\": 0");
  for (std::size_t at; !scratch.empty() && (at = out.find(scratch)) != std::string::npos;)
    out.replace(at, scratch.size(), "SCRATCH");
  return out;
}

std::string record(const std::vector<std::string>& args, const Outcome& run,
                   const std::string& scratch) {
  std::string head = "###";
  for (const std::string& a : args) head += " [" + a + "]";
  return head + "\nexit " + std::to_string(run.status) + "\n" + masked(run.out, scratch) +
         "--- stderr\n" + masked(run.err, scratch);
}

// Compares `got` with the recorded file `name`, or records it when updating.
void check_golden(const std::string& name, const std::string& got) {
  const std::string path = kGolden + "/expected/" + name;
  if (updating()) {
    write_text(path, got);
    return;
  }
  const std::string want = read_text(path);
  ASSERT_FALSE(want.empty()) << "no recorded output at " << path;
  if (got == want) return;
  // Point at the first case that differs, not at a 100 KB blob.
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  std::size_t head = want.rfind("###", at);
  head = head == std::string::npos ? 0 : head;
  ADD_FAILURE() << name << " differs from the recording at byte " << at << ":\n--- want\n"
                << want.substr(head, at - head + 200) << "\n--- got\n"
                << got.substr(head, at - head + 200);
}

// Whether a run may keep its index cache in the scratch folder.
enum class Cache { Used, None };
// How a case line becomes arguments: whole, or one per tab-separated field.
enum class CaseLine { OneArgument, TabSeparated };

class DrelGolden : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    root_ = temp_.path();
    std::error_code ec;
    for (const char* folder : {"/home", "/cache"}) {
      std::filesystem::create_directories(root_ + folder, ec);
      ASSERT_FALSE(ec) << folder << ": " << ec.message();
    }
  }

  std::map<std::string, std::string> env(Cache cache = Cache::Used) const {
    std::map<std::string, std::string> e{{"HOME", root_ + "/home"}, {"DREL_HOME", kSource}};
    if (cache == Cache::Used) e["DREL_CACHE_DIR"] = root_ + "/cache";
    return e;
  }
  std::string run_cases(const std::string& command, const std::string& cases, CaseLine form) {
    std::string got;
    for (const std::string& line : lines_of(read_text(kGolden + "/cases/" + cases))) {
      std::vector<std::string> args{command};
      for (const std::string& a :
           form == CaseLine::TabSeparated ? split_tabs(line) : std::vector{unescape(line)})
        args.push_back(a);
      got += record(args, torv::support::run(DREL_BIN, args, env(), {root_}), "");
    }
    return got;
  }
  torv::support::TempDir temp_{"drel-golden"};
  std::string root_;
};

TEST_F(DrelGolden, analyse_outputs_are_unchanged) {
  check_golden("analyse.out", run_cases("analyse", "analyse.txt", CaseLine::OneArgument));
}

TEST_F(DrelGolden, rank_outputs_are_unchanged) {
  check_golden("rank.out", run_cases("rank", "rank.txt", CaseLine::TabSeparated));
}

TEST_F(DrelGolden, cold_and_uncached_runs_give_the_warm_output) {
  // First run builds and writes the caches, the second reads them, the third has none.
  const std::vector<std::string> args{"analyse", "Teh quick brwon fox jumpd ovr the lazzy dog"};
  auto cold = torv::support::run(DREL_BIN, args, env(), {root_});
  auto warm = torv::support::run(DREL_BIN, args, env(), {root_});
  auto none = torv::support::run(DREL_BIN, args, env(Cache::None), {root_});
  ASSERT_EQ(cold.status, 0) << cold.err;
  EXPECT_EQ(masked(warm.out, ""), masked(cold.out, ""));
  EXPECT_EQ(masked(none.out, ""), masked(cold.out, ""));
}

// The benchmark on a scratch copy of the layout, so the checkout's report is never written.
class DrelGoldenBench : public DrelGolden {
 protected:
  void SetUp() override {
    DrelGolden::SetUp();
    if (HasFatalFailure()) return;
    namespace fs = std::filesystem;
    const std::string repo = std::string(TORV_SOURCE_ROOT);
    std::error_code ec;
    for (const char* folder : {"/torv/datasets/evaluation", "/torv1.0", "/docs"}) {
      fs::create_directories(root_ + folder, ec);
      ASSERT_FALSE(ec) << folder << ": " << ec.message();
    }
    fs::create_directory_symlink(kSource + "/datasets/english", root_ + "/torv/datasets/english",
                                 ec);
    ASSERT_FALSE(ec) << "language data link: " << ec.message();
    for (const char* file : {"/torv1.0/ulmere_lexicon_seed.json", "/docs/RZ-0.01.md"}) {
      fs::copy_file(repo + file, root_ + file, ec);
      ASSERT_FALSE(ec) << file << ": " << ec.message();
    }
  }
  std::string bench(std::map<std::string, std::string> overrides) {
    auto e = env();
    e["DREL_HOME"] = root_ + "/torv";
    e.insert(overrides.begin(), overrides.end());
    std::vector<std::string> args{"bench"};
    for (const auto& [k, v] : overrides) args.push_back(k + "=" + v);
    auto run = torv::support::run(DREL_BIN, {"bench"}, e, {root_});
    return record(args, run, root_);
  }
  std::string report() const {
    return read_text(root_ + "/torv/datasets/evaluation/drel-0.4-report.json");
  }
};

TEST_F(DrelGoldenBench, summary_and_committed_report_are_unchanged) {
  std::string got = bench({});
  EXPECT_EQ(report(), read_text(kSource + "/datasets/evaluation/drel-0.4-report.json"));
  got += bench({{"DREL_CTX", "0.2"},
                {"DREL_FALLBACK_COST", "0.5"},
                {"DREL_KEEP_REAL", "5"},
                {"DREL_RARE_FREQ", "50"},
                {"DREL_REAL_MAX", "0.8"}});
  check_golden("bench.out", got);
}

}  // namespace
