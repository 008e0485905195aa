// Both programs from the outside under hostile conditions: racing feedback runs on one
// profile, counters at their maximum, closed standard output, a pipe in the store,
// and a bench report that cannot be replaced.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/json/reader.h"
#include "support/fifo.h"
#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "unit/bench/bench_fixture.h"

namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;
using torv::support::Outcome;
using torv::support::read_text;
using torv::support::write_text;

const char* const kEmptyProfile =
    R"({"profile_id":"race","version":1,"protected_terms":[],"observations":[],"op_counts":{}})";
const char* const kWriteFailed = "error: could not write the result to standard output\n";

// Runs `program` with descriptor 1 closed altogether (not a pipe) and returns its status
// and standard error.
Outcome run_without_stdout(const std::string& program, const std::vector<std::string>& args,
                           const Env& env, const std::string& scratch) {
  const std::string err_path = scratch + "/no-stdout-stderr";
  // The argument and environment arrays are built before fork, so the child only has to redirect
  // descriptors and exec.
  const torv::support::ExecVectors exec(program, args, env);
  pid_t pid = ::fork();
  if (pid == 0) {
    // In the child, standard error goes to a file in scratch that the parent reads after waitpid.
    // If open, dup2 or chdir fails, the child exits with 127.
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || ::dup2(err, 2) < 0 || ::chdir(scratch.c_str()) != 0) ::_exit(127);
    ::close(1);
    // Descriptor 1 stays closed across exec, so the first file the program opens may land on it.
    // run returns only on failure, and the _exit below then reports 127.
    exec.run();
    ::_exit(127);
  }
  Outcome o;
  int wstatus = 0;
  // A child that did not exit normally, for example one killed by a signal, leaves o.status at the
  // value Outcome starts with.
  if (::waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) o.status = WEXITSTATUS(wstatus);
  o.err = read_text(err_path);
  return o;
}

// Each test gets a fresh base folder holding home, cache, work and store. drel runs take their
// profile file from DREL_PROFILE, and torv-chatgpt takes its store from TORV_CHATGPT_DIR.
class Reliability : public ::testing::Test {
 protected:
  torv::support::TempDir temp_{"torv-reliability"};

  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    base_ = temp_.path();
    fs::create_directories(base_ + "/home");
    fs::create_directories(base_ + "/cache");
    fs::create_directories(base_ + "/work");
    fs::create_directories(base_ + "/store");
  }
  Env drel_env(const std::string& profile) const {
    return {
        {"HOME", base_ + "/home"}, {"DREL_CACHE_DIR", base_ + "/cache"}, {"DREL_PROFILE", profile}};
  }
  Env chatgpt_env() const {
    return {{"HOME", base_ + "/home"},
            {"TORV_CHATGPT_DIR", base_ + "/store"},
            {"PATH", "/usr/bin:/bin"}};
  }
  std::string base_;
};

// Sixteen feedback runs start at once on one profile while a thread rereads the file in a loop.
// Every run must succeed, no save may be lost and no read may see a half-written file.
TEST_F(Reliability, racing_feedback_runs_all_save_and_lose_nothing) {
  const std::string profile = base_ + "/race.json";
  write_text(profile, kEmptyProfile);
  constexpr int kRuns = 16;
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, torn{0};
  // Any read that does not parse as JSON counts as torn. The test expects none, so at every moment
  // the profile must hold a complete document.
  std::thread reader([&] {
    while (!done) {
      std::string text = read_text(profile);
      ++reads;
      if (!torv::json::parse(text)) ++torn;
    }
  });
  std::vector<torv::support::Child> children;
  for (int i = 0; i < kRuns; ++i) {
    // Each run feeds its own pair, zq0/zqz0 up to zq15/zqz15, so the saved observations can be
    // counted by their observed words.
    children.push_back(torv::support::start(
        DREL_BIN, {"feedback", "zq" + std::to_string(i), "zqz" + std::to_string(i)},
        drel_env(profile), {base_ + "/work"}));
  }
  int succeeded = 0;
  for (const auto& child : children) {
    Outcome o = torv::support::wait(child);
    EXPECT_EQ(o.status, 0) << o.err;
    succeeded += o.status == 0;
  }
  // done is set only after every child has been waited on, so the reader covers the whole race.
  done = true;
  reader.join();
  EXPECT_EQ(succeeded, kRuns);
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  auto saved = torv::json::parse(read_text(profile));
  ASSERT_TRUE(saved);
  std::set<std::string> observed;
  for (const auto& o : (*saved)["observations"]) observed.insert(o["observed"].get<std::string>());
  // Sixteen distinct observed words and a version of 1 + 16 = 17 show that each run saved once, on
  // top of the saves of the others.
  EXPECT_EQ(observed.size(), static_cast<std::size_t>(kRuns));
  EXPECT_EQ((*saved)["version"].get<std::uint64_t>(), 1u + kRuns);
  // The base folder must hold only its five entries afterwards, so no lock or temporary file is
  // left beside race.json.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(base_)) left.push_back(e.path().filename().string());
  EXPECT_EQ(std::set<std::string>(left.begin(), left.end()),
            (std::set<std::string>{"cache", "home", "race.json", "store", "work"}));
}

TEST_F(Reliability, counters_at_their_maximum_stay_there) {
  const std::string profile = base_ + "/max.json";
  // 4294967295 is the largest unsigned 32-bit value. After one more feedback run, the version and
  // the deletion count must both stay at it rather than wrap to 0, while the new observation is
  // still recorded.
  write_text(profile, R"({"profile_id":"x","version":4294967295,"protected_terms":[],)"
                      R"("observations":[],"op_counts":{"deletion":4294967295}})");
  Outcome r = torv::support::run(DREL_BIN, {"feedback", "wat", "what"}, drel_env(profile),
                                 {base_ + "/work"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"profile_version\": 4294967295"), std::string::npos) << r.out;
  auto saved = torv::json::parse(read_text(profile));
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["version"].get<std::uint64_t>(), 4294967295u);
  EXPECT_EQ((*saved)["op_counts"]["deletion"].get<std::uint64_t>(), 4294967295u);
  EXPECT_EQ((*saved)["observations"].size(), 1u);
}

TEST_F(Reliability, both_programs_fail_alike_on_a_closed_standard_output) {
  const std::string profile = base_ + "/p.json";
  write_text(profile, kEmptyProfile);
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    Env env;
  } cases[] = {{"drel", DREL_BIN, {"profile"}, drel_env(profile)},
               {"torv-chatgpt", TORV_CHATGPT_BIN, {"profiles"}, chatgpt_env()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first run uses the helper's third option. The second closes descriptor 1 outright. Both
    // must end with status 1 and the same message, not with a signal.
    Outcome piped = torv::support::run(c.program, c.args, c.env, {base_ + "/work", "", true});
    EXPECT_EQ(piped.status, 1) << "-1 means killed by a signal";
    EXPECT_EQ(piped.err, kWriteFailed);
    Outcome closed = run_without_stdout(c.program, c.args, c.env, base_ + "/work");
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.err, kWriteFailed);
  }
  // Nothing the programs opened took the place of the closed descriptor.
  EXPECT_EQ(read_text(profile), kEmptyProfile);
}

// The credentials path is a FIFO with no writer, so opening it for reading would block. The
// releaser is given the path and 6000, and the run must still fail with the "not a regular file"
// message well within 5 seconds.
TEST_F(Reliability, a_pipe_in_place_of_the_credentials_fails_status_at_once) {
  const std::string credentials = base_ + "/store/credentials.json";
  ASSERT_TRUE(torv::support::make_fifo(credentials));
  torv::support::FifoReleaser releaser(credentials, 6000);
  auto start = std::chrono::steady_clock::now();
  Outcome r = torv::support::run(TORV_CHATGPT_BIN, {"status"}, chatgpt_env(), {base_ + "/work"});
  // Generous, for a sanitised build on a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(credentials + ": not a regular file"), std::string::npos) << r.err;
}

// bench runs inside a minimal repo holding a vocabulary, a seed lexicon and one note. The new
// report cannot be written at its temporary path, so the run must fail with status 1, print
// nothing and leave the earlier report unchanged.
TEST_F(Reliability, a_bench_report_that_cannot_be_replaced_stays_as_it_was) {
  const std::string src = base_ + "/repo/torv";
  write_text(src + "/datasets/english/vocab.tsv", torv::drel::bench::testing::vocab_tsv());
  write_text(base_ + "/repo/torv1.0/ulmere_lexicon_seed.json",
             R"({"entries": [{"observed": "teh", "canonical": "the", "source": "slip"}]})");
  write_text(base_ + "/repo/docs/RZ-0.01.md", "# Note\n\nPeople write quick messages.\n");
  const std::string report = src + "/datasets/evaluation/drel-0.4-report.json";
  write_text(report, "the previous report\n");
  // Something that cannot be removed stands where the new report is written first.
  write_text(report + ".tmp/keep", "x");
  Env env{{"HOME", base_ + "/home"}, {"DREL_CACHE_DIR", base_ + "/cache"}};
  Outcome r = torv::support::run(DREL_BIN, {"bench"}, env, {src});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_text(report), "the previous report\n");
}

}  // namespace
