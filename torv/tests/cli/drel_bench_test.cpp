// Runs `drel bench` as a process on a small source folder in a scratch directory.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What one run of the program produced.
struct BenchOutcome {
  int status = -1;  // exit status; -1 when the process did not exit normally
  std::string out;
  std::string err;
};

std::string slurp_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void put_file(const std::string& path, const std::string& data) {
  std::string dir = path.substr(0, path.rfind('/'));
  std::system(("mkdir -p '" + dir + "'").c_str());
  std::ofstream(path, std::ios::binary) << data;
}

// Starts drel with exactly `env` in `cwd` and waits; output goes through files.
BenchOutcome run_bench_process(const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env,
                               const std::string& cwd) {
  std::string out_path = cwd + "/.bench-stdout", err_path = cwd + "/.bench-stderr";
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<std::string> argv_s{DREL_BIN};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s;
    for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(DREL_BIN, argv.data(), envp.data());
    ::_exit(127);
  }
  BenchOutcome run;
  int wstatus = 0;
  if (pid < 0 || ::waitpid(pid, &wstatus, 0) != pid) return run;
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  run.out = slurp_file(out_path);
  run.err = slurp_file(err_path);
  ::unlink(out_path.c_str());
  ::unlink(err_path.c_str());
  return run;
}

// Common words, most frequent first.
const char* const kBenchWords =
    "the of and to a in is you that it he was for on are as with his they at be this have "
    "from or one had by word but not what all were we when your can said there use an each "
    "which she do how their if will up other about out many then them these so some her "
    "would make like him into time has look two more write go see number no way could people "
    "my than first water been call who its now find long down day did get come made may "
    "part over new sound take only little work know place year live me back give most very "
    "after thing our just name good sentence man think say great where help through much "
    "before line right too mean old any same tell follow came want show also around form "
    "three small set put end does another well large must big even such because turn here "
    "why ask went read need land different home move try kind hand picture again change "
    "play spell away animal house point page letter answer found study still learn should "
    "world high every near food between country plant last school father keep tree never "
    "start city earth light thought head under story left while along might close something "
    "seem next hard open example begin life always those both paper together group often "
    "important until children side night walk white began grow took river state once book "
    "hear stop without second later idea enough watch really almost above sometimes young "
    "talk soon list song being leave family quick brown jumps lazy doing tomorrow today "
    "please thanks message engine index";

std::string bench_vocab() {
  std::istringstream words(kBenchWords);
  std::string word, out;
  for (int rank = 1; words >> word; ++rank) out += word + "\t" + std::to_string(20000 / rank) + "\n";
  return out;
}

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

const char* const kBenchNote =
    "# Design\n\nThe engine reads every sentence before it makes a change.\n"
    "```\nbuild --fast\n```\nPeople often write quick messages without looking.\n";

// A scratch repository: "torv" with language data, the seed and the note beside it.
class DrelBench : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/drel-bench-cli-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    src_ = root_ + "/torv";
    put_file(src_ + "/datasets/english/vocab.tsv", bench_vocab());
    put_file(root_ + "/torv1.0/ulmere_lexicon_seed.json", kBenchSeed);
    put_file(root_ + "/docs/RZ-0.01.md", kBenchNote);
    std::system(("mkdir -p '" + root_ + "/home' '" + root_ + "/cache'").c_str());
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

  std::map<std::string, std::string> env() const {
    return {{"HOME", root_ + "/home"}, {"DREL_CACHE_DIR", root_ + "/cache"}};
  }
  BenchOutcome bench(const std::string& cwd) { return run_bench_process({"bench"}, env(), cwd); }
  std::string report() const { return src_ + "/datasets/evaluation/drel-0.4-report.json"; }

  std::string root_, src_;
};

TEST_F(DrelBench, MissingEvaluationFolderFailsWithNothingOnStandardOutput) {
  BenchOutcome run = bench(src_);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "error: No such file or directory\n");
  EXPECT_NE(::access((src_ + "/datasets/evaluation").c_str(), F_OK), 0);
}

TEST_F(DrelBench, WritesTheSameReportTwiceAndPrintsTheSummary) {
  std::system(("mkdir -p '" + src_ + "/datasets/evaluation'").c_str());
  // Found from a folder below the source folder, without DREL_HOME.
  std::system(("mkdir -p '" + src_ + "/datasets/english/sub'").c_str());
  BenchOutcome first = bench(src_ + "/datasets/english/sub");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  std::string report_text = slurp_file(report());
  ASSERT_FALSE(report_text.empty());
  EXPECT_EQ(report_text.substr(report_text.size() - 2), "}\n");
  EXPECT_EQ(report_text.find("elapsed"), std::string::npos);
  EXPECT_EQ(report_text.rfind("{\n  \"engine\": \"drel-0.4.0\",\n  \"vocabulary_size\": ", 0), 0u);

  std::regex summary_shape(
      "\\{\n  \"confusion_noise\": \\{[^]*\n  \"elapsed_s\": [0-9.e-]+,\n  \"false_correction\": "
      "\\{[^]*\n  \"learning_set_personal\": \\{[^]*\n  \"real_heldout\": \\{[^]*\n  "
      "\"report\": \"([^\"]*)\",\n  \"synthetic\": \\{[^]*\n\\}\n");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(first.out, match, summary_shape)) << first.out;
  EXPECT_EQ(match[1].str(), report());

  BenchOutcome second = bench(src_);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(slurp_file(report()), report_text);
}

}  // namespace
