// The data home of ask and the personal-language profile of a connector profile.

#include "torv-llm/provider/data_home.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/temp_dir.h"

namespace torv::provider {
namespace {

// Gives each test a fresh temporary folder. SetUp stops the test when the folder could not be made
// and keeps its path in root.
class DataHome : public ::testing::Test {
 protected:
  torv::support::TempDir temp_{"torv-home"};

  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    root = temp_.path();
  }

  // A folder counts as a data home when datasets/english/vocab.tsv exists under it, so only that
  // file is written.
  void make_home(const std::string& folder) {
    support::write_text(folder + "/datasets/english/vocab.tsv", "word\t1\n");
  }

  std::string root;
};

// If DREL_HOME is set, find_data_home returns it unchecked, even when it is empty or names a
// folder with no vocabulary. Otherwise the search starts in the program's own folder, so /near/bin
// wins over its parents, while /torv/build/bin has no vocabulary and /torv is found above it. A
// linked vocabulary counts only when the link resolves, and with no program path there is nothing
// to search.
TEST_F(DataHome, lookup_table) {
  make_home(root + "/torv");
  support::write_text(root + "/torv/build/bin/torv-chatgpt", "");
  make_home(root + "/near/bin");
  support::write_text(root + "/near/bin/torv-chatgpt", "");
  // A link to the vocabulary counts; a dangling one does not.
  support::write_text(root + "/linked/target.tsv", "");
  std::filesystem::create_directories(root + "/linked/datasets/english");
  std::filesystem::create_symlink(root + "/linked/target.tsv",
                                  root + "/linked/datasets/english/vocab.tsv");
  std::filesystem::create_directories(root + "/dangling/datasets/english");
  std::filesystem::create_symlink(root + "/nothing", root + "/dangling/datasets/english/vocab.tsv");

  struct Case {
    const char* name;
    DataHomeSources sources;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"DREL_HOME wins, unchecked",
       {root + "/empty", root + "/torv/build/bin/torv-chatgpt"},
       root + "/empty"},
      {"DREL_HOME empty", {"", root + "/torv/build/bin/torv-chatgpt"}, ""},
      {"ancestor of build/bin",
       {std::nullopt, root + "/torv/build/bin/torv-chatgpt"},
       root + "/torv"},
      {"the program's own folder first",
       {std::nullopt, root + "/near/bin/torv-chatgpt"},
       root + "/near/bin"},
      {"linked vocabulary", {std::nullopt, root + "/linked/prog"}, root + "/linked"},
      {"dangling link is nothing", {std::nullopt, root + "/dangling/prog"}, std::nullopt},
      {"no program path", {std::nullopt, std::nullopt}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_data_home(c.sources), c.want);
  }
}

// The connector profile "default" maps to ulmere.json, any other name to a file of its own name,
// and an empty home leaves the path relative.
TEST_F(DataHome, profile_file_named_after_the_connector_profile) {
  EXPECT_EQ(personal_profile_path("/h", "default"), "/h/datasets/personal-language/ulmere.json");
  EXPECT_EQ(personal_profile_path("/h", "work"), "/h/datasets/personal-language/work.json");
  EXPECT_EQ(personal_profile_path("", "work"), "datasets/personal-language/work.json");
}

// With no stored file, the loader returns a built-in profile named after the connector profile:
// version 1, five protected terms, no observations. It writes nothing to disk.
TEST_F(DataHome, builtin_profile_when_nothing_is_stored) {
  auto profile = load_personal_profile(root, "work");
  ASSERT_TRUE(profile) << profile.error();
  EXPECT_EQ(profile->profile_id, "work");
  EXPECT_EQ(profile->version, 1u);
  EXPECT_EQ(profile->protected_terms,
            (std::vector<std::string>{"TORV", "Lintforge", "Vexto", "Brimvale", "ChatGPT"}));
  EXPECT_TRUE(profile->observations.empty());
  EXPECT_FALSE(std::filesystem::exists(root + "/datasets"));  // nothing written
}

TEST_F(DataHome, stored_profile_is_read) {
  support::write_text(root + "/datasets/personal-language/ulmere.json",
                      " {\"profile_id\":\"ulmere\",\"version\":3,\"protected_terms\":[\"X\"],"
                      "\"observations\":[],\"op_counts\":{}}\n\t");
  auto profile = load_personal_profile(root, "default");
  ASSERT_TRUE(profile) << profile.error();
  EXPECT_EQ(profile->profile_id, "ulmere");
  EXPECT_EQ(profile->version, 3u);
}

// Each failure is the file path followed by the reason. Invalid UTF-8 is reported without a
// position, while JSON errors keep theirs. A directory named like a profile fails as a read error.
TEST_F(DataHome, profile_errors) {
  const std::string folder = root + "/datasets/personal-language";
  std::filesystem::create_directories(folder + "/dir.json");
  support::write_text(folder + "/empty.json", "");
  support::write_text(folder + "/latin1.json", "{\"profile_id\":\"caf\xE9\"}");
  support::write_text(
      folder + "/trail.json",
      "{\"profile_id\":\"p\",\"version\":1,\"protected_terms\":[],\"observations\":[],"
      "\"op_counts\":{}} x");
  struct Case {
    const char* name;
    std::string want;
  };
  const Case cases[] = {
      {"dir", folder + "/dir.json: Is a directory"},
      {"empty", folder + "/empty.json: EOF while parsing a value at line 1 column 0"},
      {"latin1", folder + "/latin1.json: stream did not contain valid UTF-8"},
      {"trail", folder + "/trail.json: trailing characters at line 1 column 86"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto profile = load_personal_profile(root, c.name);
    ASSERT_FALSE(profile);
    EXPECT_EQ(profile.error(), c.want);
  }
}

TEST_F(DataHome, unreadable_profile_file_fails_with_the_system_text) {
  // Root ignores file permissions, so the mode-0 file would be read and the expected error could
  // not occur.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  const std::string path = root + "/datasets/personal-language/locked.json";
  support::write_text(path, "{}");
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  auto profile = load_personal_profile(root, "locked");
  ASSERT_FALSE(profile);
  EXPECT_EQ(profile.error(), path + ": Permission denied");
}

}  // namespace
}  // namespace torv::provider
