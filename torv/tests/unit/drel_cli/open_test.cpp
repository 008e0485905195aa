/*
 * Tests loading the drel profile and opening the engine, mostly through their error text.
 * load_profile falls back to a built-in default only when the profile file is missing and no
 * source folder is known. Otherwise a missing or unreadable file yields the path, the parser's or
 * the system's reason, and a hint to run init-profile. open_engine reports the language-data
 * folder under the data root that it looked in.
 */
#include "drel/cli/open.h"

#include <gtest/gtest.h>

#include "env_guard.h"

namespace torv::drel::cli {
namespace {

using support::ScopedEnv;
using testing::clear_drel;
using testing::ScratchDir;

// Appended on its own line after each profile error.
const char* const kHint = "\nRun `drel init-profile` first.";

TEST(load_profile, default_only_without_file_and_without_source_folder) {
  ScopedEnv env;
  clear_drel(env);
  ScratchDir dir;
  ASSERT_TRUE(env.chdir(dir.path()));
  env.set("HOME", dir.path());
  // DREL_PROFILE points at a file that does not exist, and with DREL_HOME cleared no source folder
  // is known.
  env.set("DREL_PROFILE", dir.path() + "/missing.json");
  auto got = load_profile();
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->profile_id, "default");
  EXPECT_EQ(got->version, 1u);
  // The built-in default protected terms, in this order.
  EXPECT_EQ(got->protected_terms, (std::vector<std::string>{"TORV", "Lintforge", "Vexto",
                                                            "Brimvale", "ChatGPT", "DREL"}));
  EXPECT_TRUE(got->observations.empty());
  EXPECT_TRUE(got->op_counts.empty());

  env.set("DREL_HOME", dir.path());  // a source folder now exists, so the file must too
  auto missing = load_profile();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), dir.path() + "/missing.json: No such file or directory" + kHint);
}

TEST(load_profile, reading_errors_name_the_path_and_the_reason) {
  struct Case {
    const char* name;
    std::string content, want;
  } cases[] = {
      {"empty", "", "EOF while parsing a value at line 1 column 0"},
      {"not a profile", "[]",
       "invalid length 0, expected struct Profile with 5 elements at line 1 column 2"},
      {"single-byte code page", "{\"profile_id\": \"Caf\xe9\"}",
       "stream did not contain valid UTF-8"},
      {"trailing",
       "{\"profile_id\": \"a\", \"version\": 1, \"protected_terms\": [], "
       "\"observations\": [], \"op_counts\": {}} x",
       "trailing characters at line 1 column 95"},
  };
  // The reasons are the parser's own messages with line and column. In the trailing case the
  // object closes at column 93, so the stray x stands at column 95.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env;
    clear_drel(env);
    ScratchDir dir;
    dir.write("p.json", c.content);
    env.set("DREL_PROFILE", dir.path() + "/p.json");
    auto got = load_profile();
    ASSERT_FALSE(got);
    // Each error names the file, then the reason, then the hint.
    EXPECT_EQ(got.error(), dir.path() + "/p.json: " + c.want + kHint);
  }
}

TEST(open_engine, names_the_language_data_folder_it_tried) {
  ScopedEnv env;
  clear_drel(env);
  ScratchDir dir;
  ASSERT_TRUE(env.chdir(dir.path()));
  // The data root points at a folder that does not exist, so vocab.tsv is not found under
  // root/english.
  env.set("TORV_DATA_DIR", dir.path() + "/root");
  auto got = open_engine();
  ASSERT_FALSE(got);
  // The error gives the failed file first, then names the folder root/english it tried.
  EXPECT_EQ(got.error(), "vocab.tsv: No such file or directory\nNo language data in " + dir.path() +
                             "/root/english. Install TORV, or run inside the "
                             "`torv/` source folder.");
}

}  // namespace
}  // namespace torv::drel::cli
