/*
 * Tests the drel command dispatcher and its entry point. run_command is given argument lists to
 * check that each exact command word reaches its own command, and that anything else yields the
 * usage text. drel_main is checked to print errors only on the error stream, to reject arguments
 * that are not UTF-8, and to return status 1 when a write fails. Tests that run commands first
 * clear the drel variables and move into a scratch folder, so lookups see only that folder.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "drel/cli/commands.h"
#include "env_guard.h"

namespace torv::drel::cli {
namespace {

// The exact text expected whenever the command word is missing or unknown.
const char* const kUsage =
    "commands: analyse <text> | rank <word> [prev] [next] | feedback <observed> <intended> | "
    "profile | init-profile | bench";

TEST(dispatch, unknown_or_missing_command_word_gives_the_usage) {
  // Matching is exact: a change of case, an underscore for the hyphen, an empty word and a
  // trailing space all miss.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {}, {"Analyse", "teh"}, {"RANK", "teh"}, {"init_profile"}, {""}, {"analyse "}}) {
    SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
    auto got = run_command(args);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), kUsage);
  }
  EXPECT_EQ(usage_text(), kUsage);
}

TEST(dispatch, each_command_word_reaches_its_command) {
  support::ScopedEnv env;
  testing::clear_drel(env);
  testing::ScratchDir dir;
  ASSERT_TRUE(env.chdir(dir.path()));
  env.set("TORV_DATA_DIR", dir.path());
  // Expected from init-profile and bench: DREL_HOME is cleared and the scratch folder holds no
  // source tree, so the source folder cannot be found.
  const std::string needs_source =
      "this command needs the TORV source folder: run it inside `torv/` or set DREL_HOME";
  struct Case {
    std::vector<std::string> args;
    std::string error;  // empty: the command succeeds
  } cases[] = {
      {{"analyse"}, "usage: drel analyse <text>"},
      {{"analyze"}, "usage: drel analyse <text>"},
      {{"rank"}, "usage: drel rank <word> [previous word|-] [next word|-]"},
      {{"feedback", "x"},
       "usage: drel feedback <observed> <intended> [--trust explicit|confirmed]"},
      {{"profile"}, ""},
      {{"init-profile"}, needs_source},
      {{"bench"}, needs_source},
  };
  // With no further arguments, the commands that need them fail their own usage checks. "analyze"
  // reaches the same command as "analyse".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    auto got = run_command(c.args);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error();
      // profile succeeds with no profile file present and reports the default profile id.
      EXPECT_EQ((*got)["profile_id"], "default");
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

TEST(dispatch, entry_prints_errors_on_stderr_only) {
  std::ostringstream out, err;
  // With only the program name, the usage goes to err behind "error: ", nothing goes to out, and
  // the status is 1.
  EXPECT_EQ(drel_main({"drel"}, out, err), 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), std::string("error: ") + kUsage + "\n");
}

TEST(dispatch, arguments_that_are_not_utf8_are_rejected) {
  std::ostringstream out, err;
  // Arguments are counted from the program name, so "bad\xC3(" is argument 3; its 0xC3 lead byte
  // is followed by a byte that cannot continue it.
  EXPECT_EQ(drel_main({"drel", "analyse", "ok", "bad\xC3("}, out, err), 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "error: argument 3 is not valid UTF-8 text\n");
}

TEST(dispatch, a_stream_that_cannot_be_written_gives_a_failure_status) {
  support::ScopedEnv env;
  testing::clear_drel(env);
  testing::ScratchDir dir;
  ASSERT_TRUE(env.chdir(dir.path()));
  env.set("TORV_DATA_DIR", dir.path());
  std::ostringstream good, err;
  EXPECT_EQ(drel_main({"drel", "profile"}, good, err), 0);
  std::ostringstream out;
  // The badbit makes every write to out fail, so the profile result cannot be written and the
  // status becomes 1.
  out.setstate(std::ios::badbit);
  EXPECT_EQ(drel_main({"drel", "profile"}, out, err), 1);
  EXPECT_EQ(err.str(), "error: could not write the result to standard output\n");
  err.setstate(std::ios::badbit);
  // With err also unwritable, the error message cannot be printed either, yet the status is still
  // 1.
  EXPECT_EQ(drel_main({"drel"}, out, err), 1);
}

}  // namespace
}  // namespace torv::drel::cli
