/*
 * Tests how drel finds its source folder, data root, profile file, seed lexicon and profile folder
 * from environment variables and the working folder. Each test clears the variables drel reads and
 * sets only those its case needs. Some tests also move into a scratch folder, so the lookups see
 * nothing of the machine running them. The source folder comes from DREL_HOME as given, or else
 * from climbing the working folder's parents to one holding datasets/english/vocab.tsv. The data
 * root and the profile path fall back through a fixed order of variables.
 */
#include "drel/cli/lookup.h"

#include <gtest/gtest.h>

#include "common/sys/fs.h"
#include "env_guard.h"

namespace torv::drel::cli {
namespace {

using support::ScopedEnv;
using testing::clear_drel;
using testing::ScratchDir;

TEST(lookup, drel_home_is_taken_unchecked) {
  ScopedEnv env;
  clear_drel(env);
  env.set("DREL_HOME", "/no/such/folder");
  // The path is returned although nothing exists there.
  EXPECT_EQ(find_source_root(), "/no/such/folder");
}

TEST(lookup, search_climbs_from_the_working_folder) {
  ScopedEnv env;
  clear_drel(env);
  ScratchDir dir;
  // The marker sits under src, so climbing from src/a/b stops at src.
  dir.write("src/datasets/english/vocab.tsv", "the\t1\n");
  ASSERT_TRUE(sys::make_dirs(dir.path() + "/src/a/b"));
  // An empty or non-UTF-8 DREL_HOME counts as unset, so the search runs.
  for (const char* home : {"", "\xff\xfe"}) {
    SCOPED_TRACE(home);
    env.set("DREL_HOME", home);
    ASSERT_TRUE(env.chdir(dir.path() + "/src/a/b"));
    EXPECT_EQ(find_source_root(), dir.path() + "/src");
    ASSERT_TRUE(env.chdir(dir.path()));
    // Starting from the scratch folder itself, which lies above src, the search is expected to
    // find no source folder.
    EXPECT_EQ(find_source_root(), std::nullopt);
  }
}

TEST(lookup, any_entry_named_vocab_tsv_marks_the_source_folder) {
  ScopedEnv env;
  clear_drel(env);
  ScratchDir dir;
  // vocab.tsv is made here as a folder, not a file, and it still marks the source folder.
  ASSERT_TRUE(sys::make_dirs(dir.path() + "/datasets/english/vocab.tsv"));
  ASSERT_TRUE(env.chdir(dir.path()));
  EXPECT_EQ(find_source_root(), dir.path());
}

TEST(lookup, data_root_fallbacks) {
  // The order expected across the cases is: TORV_DATA_DIR as given; then APPDATA, or an absolute
  // XDG_DATA_HOME, each with TORV added; then HOME or USERPROFILE with .local/share/TORV added.
  // Empty values are skipped, and with nothing set the base is ".".
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> vars;
    std::string want;
  } cases[] = {
      {"data dir wins", {{"TORV_DATA_DIR", "/d"}, {"APPDATA", "/a"}, {"HOME", "/h"}}, "/d"},
      {"empty data dir ignored", {{"TORV_DATA_DIR", ""}, {"APPDATA", "/a"}}, "/a/TORV"},
      {"appdata before xdg", {{"APPDATA", "/a"}, {"XDG_DATA_HOME", "/x"}}, "/a/TORV"},
      {"xdg", {{"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/x/TORV"},
      {"relative xdg ignored", {{"XDG_DATA_HOME", "x"}, {"HOME", "/h"}}, "/h/.local/share/TORV"},
      {"home", {{"HOME", "/h"}, {"USERPROFILE", "/u"}}, "/h/.local/share/TORV"},
      {"empty home ignored", {{"HOME", ""}, {"USERPROFILE", "/u"}}, "/u/.local/share/TORV"},
      {"nothing set", {}, "./.local/share/TORV"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env;
    // Each case clears the drel variables again before setting only its own.
    clear_drel(env);
    for (const auto& [name, value] : c.vars) env.set(name, value);
    EXPECT_EQ(data_root(), c.want);
  }
}

TEST(lookup, profile_path_order) {
  ScopedEnv env;
  clear_drel(env);
  ScratchDir dir;
  ASSERT_TRUE(env.chdir(dir.path()));
  env.set("TORV_DATA_DIR", "/data");
  // With only TORV_DATA_DIR set, the profile lies at people/default/drel.json under the data root.
  EXPECT_EQ(profile_path(), "/data/people/default/drel.json");
  env.set("DREL_HOME", "/src");
  // Once a source folder is given, its personal-language profile is preferred to the data root.
  EXPECT_EQ(profile_path(), "/src/datasets/personal-language/ulmere.json");
  env.set("DREL_PROFILE", "rel/p.json");
  // DREL_PROFILE is taken as given, even when relative, ahead of both; set to empty, it counts as
  // unset.
  EXPECT_EQ(profile_path(), "rel/p.json");
  env.set("DREL_PROFILE", "");
  EXPECT_EQ(profile_path(), "/src/datasets/personal-language/ulmere.json");
}

TEST(lookup, seed_lexicon_lies_beside_the_source_folder) {
  ScopedEnv env;
  clear_drel(env);
  ScratchDir dir;
  ASSERT_TRUE(env.chdir(dir.path()));
  auto missing = seed_lexicon_path();
  // Without a source folder the lookup fails with the same message the commands report.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "this command needs the TORV source folder: run it inside `torv/` or set DREL_HOME");
  env.set("DREL_HOME", "/repo/torv/");
  auto found = seed_lexicon_path();
  ASSERT_TRUE(found);
  // The seed lies in a torv1.0 folder beside the source folder. The path is joined with ".." as
  // text and is not resolved, with no doubled slash after the trailing one of DREL_HOME.
  EXPECT_EQ(*found, "/repo/torv/../torv1.0/ulmere_lexicon_seed.json");
}

TEST(lookup, create_profile_dir_makes_parents_and_names_the_folder_on_failure) {
  ScratchDir dir;
  std::string nested = dir.path() + "/a/b/c";
  EXPECT_TRUE(create_profile_dir(nested));
  EXPECT_TRUE(sys::is_dir(nested));
  EXPECT_TRUE(create_profile_dir(nested));  // existing folder is fine
  dir.write("file", "x");
  // A path under a regular file cannot be created. The error starts with the path, a colon and a
  // space, followed by a non-empty reason.
  auto blocked = create_profile_dir(dir.path() + "/file/sub");
  ASSERT_FALSE(blocked);
  std::string prefix = dir.path() + "/file/sub: ";
  EXPECT_EQ(blocked.error().substr(0, prefix.size()), prefix);
  EXPECT_GT(blocked.error().size(), prefix.size());
}

}  // namespace
}  // namespace torv::drel::cli
