// Files that drel maps: a FIFO or a device in place of a language file gives a clear error
// instead of a hang, and a file shrunk under a running analysis ends it with a message and
// exit status 1 instead of a bus error.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using torv::support::Outcome;
using torv::support::read_text;
using torv::support::write_text;

const std::string kShipped = std::string(TORV_SOURCE_ROOT) + "/torv/datasets";
const char* const kLanguageFiles[] = {"vocab.tsv", "bigrams.tsv", "context_unigrams.tsv",
                                      "context_bigrams.tsv"};

// A source folder whose language files link to the shipped ones, with the shipped profile.
class DrelMappedFiles : public ::testing::Test {
 protected:
  torv::support::TempDir temp_{"drel-mapped"};

  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    root_ = temp_.path();
    english_ = root_ + "/torv/datasets/english";
    for (const std::string& folder : {english_, root_ + "/home", root_ + "/cache",
                                      root_ + "/torv/datasets/personal-language"}) {
      std::filesystem::create_directories(folder);
    }
    for (const char* name : kLanguageFiles) {
      ASSERT_EQ(::symlink((kShipped + "/english/" + name).c_str(), (english_ + "/" + name).c_str()),
                0);
    }
    write_text(root_ + "/torv/datasets/personal-language/ulmere.json",
               read_text(kShipped + "/personal-language/ulmere.json"));
  }

  std::map<std::string, std::string> env() const {
    return {{"HOME", root_ + "/home"},
            {"DREL_HOME", root_ + "/torv"},
            {"DREL_CACHE_DIR", root_ + "/cache"}};
  }
  void replace_with(const char* name, const std::string& how) {
    const std::string path = english_ + "/" + name;
    ::unlink(path.c_str());
    if (how == "fifo") {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else {
      ASSERT_EQ(::symlink(how.c_str(), path.c_str()), 0);
    }
  }
  std::string root_;
  std::string english_;
};

TEST_F(DrelMappedFiles, a_fifo_or_device_as_vocab_tsv_is_a_clear_error) {
  for (const std::string how : {"fifo", "/dev/zero"}) {
    SCOPED_TRACE(how);
    replace_with("vocab.tsv", how);
    Outcome run = torv::support::run(DREL_BIN, {"analyse", "helo"}, env(), {root_});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "error: vocab.tsv: not a regular file\nNo language data in " + english_ +
                           ". Install TORV, or run inside the `torv/` source folder.\n");
  }
}

TEST_F(DrelMappedFiles, a_fifo_as_a_context_file_only_loses_the_context_model) {
  const std::vector<std::string> args{"rank", "teh", "in", "cat"};
  Outcome plain = torv::support::run(DREL_BIN, args, env(), {root_});
  ASSERT_EQ(plain.status, 0) << plain.err;
  replace_with("context_bigrams.tsv", "fifo");
  Outcome no_context = torv::support::run(DREL_BIN, args, env(), {root_});
  EXPECT_EQ(no_context.status, 0) << no_context.err;
  EXPECT_NE(no_context.out, plain.out);  // ranked without the context model
}

TEST_F(DrelMappedFiles, a_cache_file_shrunk_during_a_run_ends_it_with_a_message) {
  ASSERT_EQ(torv::support::run(DREL_BIN, {"analyse", "helo"}, env(), {root_}).status, 0);
  // Made-up words that the index is asked about, one after another, for seconds; one
  // argument each, as one argument holds at most 128 KB.
  std::vector<std::string> args{"analyse"};
  for (int i = 0; i < 40000; ++i) {
    args.push_back(std::string(1, static_cast<char>('b' + i % 23)) + "qz" +
                   static_cast<char>('a' + (i / 23) % 26) + "xe" + static_cast<char>('a' + i % 19));
  }
  torv::support::Child child = torv::support::start(DREL_BIN, args, env(), {root_});
  ASSERT_GT(child.pid, 0);
  // Truncate once the cache file is mapped, so the run is past reading it.
  const std::string maps = "/proc/" + std::to_string(child.pid) + "/maps";
  std::string mapped;
  for (int tries = 0; tries < 20000 && mapped.empty(); ++tries) {
    std::ifstream in(maps);
    for (std::string line; std::getline(in, line);) {
      std::size_t at = line.find(root_ + "/cache/drel-symspell-");
      if (at != std::string::npos) mapped = line.substr(at);
    }
    if (mapped.empty()) ::usleep(500);
  }
  ASSERT_FALSE(mapped.empty()) << "the cache file was never mapped";
  ASSERT_EQ(::truncate(mapped.c_str(), 0), 0);
  Outcome run = torv::support::wait(child);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "error: " + mapped + ": the file was truncated while in use\n");
}

}  // namespace
