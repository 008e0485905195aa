// Runs the built drel program as a process in scratch folders and checks its output,
// exit status and files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using torv::support::file_exists;
using torv::support::Outcome;
using torv::support::read_text;
using torv::support::write_text;

// Starts drel with exactly `env` as its environment, in `cwd`, and waits for it;
// `close_stdout` hands it a pipe whose reading end is already closed.
Outcome run_drel(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, const std::string& cwd,
                 bool close_stdout = false) {
  return torv::support::run(DREL_BIN, args, env, {cwd, "", close_stdout});
}

// Replaces the timing member, which varies from run to run.
std::string without_elapsed(const std::string& out) {
  // Only elapsed_ms is masked, so every other byte of two outputs still has to agree.
  return std::regex_replace(out, std::regex("\"elapsed_ms\": [0-9]+"), "\"elapsed_ms\": N");
}

// Words for a small language-data fixture, most frequent first.
const char* const kFixtureWords =
    "the of and to a in is you that it he was for on are as with his they at be this have "
    "from or one had by word but not what all were we when your can said there use an each "
    "which she do how their if will up other about out many then them these so some her "
    "would make like him into time has look two more write go see number no way could people "
    "my than first water been call who oil its now find long down day did get come made may "
    "part over new sound take only little work know place year live me back give most very "
    "after thing our just name good sentence man think say great where help through much "
    "before line right too mean old any same tell boy follow came want show also around form "
    "three small set put end does another well large must big even such because turn here "
    "why ask went men read need land different home us move try kind hand picture again "
    "change off play spell air away animal house point page letter mother answer found study "
    "still learn should world high every near add food between own below country plant last "
    "school father keep tree never start city earth eye light thought head under story saw "
    "left few while along might close something seem next hard open example begin life "
    "always those both paper together got group often run important until children side feet "
    "car mile night walk white sea began grow took river four carry state once book hear stop "
    "without second later miss idea enough eat face watch far really almost let above girl "
    "sometimes mountain cut young talk soon list song being leave family quick brown fox "
    "jumps lazy dog doing tomorrow today please thanks message fork cat hat bat rat sat mat "
    "cart card";

// Returns vocab.tsv text for the fixture words with falling counts.
std::string fixture_vocab() {
  // The words are read whitespace-separated in the order given. Rank starts at 1, so the count is
  // 1000000 divided by the rank, using integer division: "the" gets 1000000, "of" 500000, "and"
  // 333333.
  std::istringstream words(kFixtureWords);
  std::string word, out;
  for (int rank = 1; words >> word; ++rank) {
    out += word + "\t" + std::to_string(1000000 / rank) + "\n";
  }
  return out;
}

// A seed lexicon that exercises every rule of init-profile.
const char* const kFixtureSeed = R"({
  "about": "fixture",
  "protected_terms_seed": ["TORV", 7, "Brimvale", "TORV"],
  "entries": [
    {"observed": "Teh", "canonical": "the", "source": "typing-slip"},
    {"observed": "teh", "canonical": "the", "source": "typing-slip"},
    {"observed": "brwn", "canonical": "brown"},
    {"observed": "wen", "canonical": "when", "source": "illustrative", "requires_context": true},
    {"observed": "u", "canonical": "you/your", "source": "chat-shorthand"},
    {"observed": "[photo]", "canonical": "photo", "source": "chat-export"},
    {"observed": 3, "canonical": "three"},
    "not an entry"
  ]
})";

// A profile file with nothing learnt.
const char* const kEmptyProfile =
    R"({"profile_id": "fixture", "version": 1, "protected_terms": [], "observations": [], "op_counts": {}})";

// One scratch layout per test: a repository with a source folder "torv" (language data
// and seed lexicon beside it), a home folder, a cache folder and an empty working folder.
class DrelCli : public ::testing::Test {
 protected:
  // One scratch directory per test; root_ is taken from it and every file a test writes lies below
  // it.
  torv::support::TempDir temp_{"drel-cli"};

  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    root_ = temp_.path();
    // The source folder sits at repo/torv so that the seed at repo/torv1.0 is its sibling.
    // init-profile reaches the seed as src_/../torv1.0, as its missing-seed error shows.
    src_ = root_ + "/repo/torv";
    write_text(src_ + "/datasets/english/vocab.tsv", fixture_vocab());
    // Two bigram counts, for "quick brown" and "brown fox", are the only word-pair data in the
    // fixture.
    write_text(src_ + "/datasets/english/bigrams.tsv", "quick brown\t500\nbrown fox\t400\n");
    write_text(root_ + "/repo/torv1.0/ulmere_lexicon_seed.json", kFixtureSeed);
    // work is the empty working folder that drel() runs in. It lies outside repo, so nothing there
    // leads drel to the source folder.
    for (const char* folder : {"/home", "/cache", "/work"}) {
      std::filesystem::create_directories(root_ + folder);
    }
  }

  // Returns an environment with a scratch home and cache and nothing else.
  std::map<std::string, std::string> base_env() const {
    // With only HOME and DREL_CACHE_DIR set, and drel running in work, there is no source folder.
    // The profile command then falls back to the built-in default.
    return {{"HOME", root_ + "/home"}, {"DREL_CACHE_DIR", root_ + "/cache"}};
  }
  // Returns the base environment with DREL_HOME naming the fixture source folder.
  std::map<std::string, std::string> src_env() const {
    auto env = base_env();
    // Naming the fixture source folder here is what makes shipped_profile() and the fixture
    // vocabulary the ones drel uses.
    env["DREL_HOME"] = src_;
    return env;
  }
  Outcome drel(const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env) {
    // Every run through this helper starts in root_/work. Only DREL_HOME, DREL_PROFILE or a
    // data-root variable can point it at data.
    return run_drel(args, env, root_ + "/work");
  }
  // This is the profile drel reads inside the source folder when DREL_PROFILE is unset. Tests
  // write kEmptyProfile here to start from a known blank profile.
  std::string shipped_profile() const { return src_ + "/datasets/personal-language/ulmere.json"; }

  std::string root_, src_;
};

// This is the exact error text when the command word is missing or unknown.
const std::string kUsage =
    "error: commands: analyse <text> | rank <word> [prev] [next] | feedback <observed> "
    "<intended> | profile | init-profile | bench\n";

TEST_F(DrelCli, no_arguments_or_wrong_command_word_prints_the_usage) {
  // Command words must match exactly: different case (Analyse, RANK, Profile) and an underscore
  // for the hyphen all count as unknown.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {}, {"Analyse", "teh"}, {"RANK", "teh"}, {"init_profile"}, {"Profile"}}) {
    // Failures are labelled with the first argument, or with "(none)" for the empty argument list.
    SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
    Outcome r = drel(args, src_env());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kUsage);
  }
}

TEST_F(DrelCli, analyze_is_analyse) {
  // An empty profile is written first so both runs load the same blank profile.
  write_text(shipped_profile(), kEmptyProfile);
  Outcome british = drel({"analyse", "teh", "cat"}, src_env());
  Outcome american = drel({"analyze", "teh", "cat"}, src_env());
  ASSERT_EQ(british.status, 0) << british.err;
  // The two outputs are compared with elapsed_ms masked; analyze must otherwise give the very same
  // bytes as analyse.
  EXPECT_EQ(without_elapsed(american.out), without_elapsed(british.out));
  // The separate text arguments are joined with one space into original_input.
  EXPECT_NE(british.out.find("\"original_input\": \"teh cat\""), std::string::npos);
  EXPECT_EQ(british.out.back(), '\n');
}

TEST_F(DrelCli, arguments_that_are_not_utf8_are_rejected) {
  // A lone \xe9 byte is not valid UTF-8. The error counts the command word as argument 1, so the
  // text is argument 2.
  Outcome r = drel({"analyse", "caf\xe9"}, src_env());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "error: argument 2 is not valid UTF-8 text\n");
}

TEST_F(DrelCli, closed_standard_output_ends_with_a_failure_status) {
  // Writing to a pipe whose reader is closed fails. A status of -1 stands for death by a signal,
  // as the failure message says, so drel must end with an ordinary nonzero exit instead.
  Outcome r = run_drel({"profile"}, base_env(), root_ + "/work", /*close_stdout=*/true);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.status, -1) << "killed by a signal";
}

TEST_F(DrelCli, profile_outside_a_source_folder_is_the_built_in_default) {
  // Words after profile are ignored. The default profile has every cost factor at 1.0, no
  // observations and six protected terms in a fixed order.
  Outcome r = drel({"profile", "extra", "ignored"}, base_env());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, R"({
  "all_observations": 0,
  "cost_factors": {
    "deletion": 1.0,
    "double_reduction": 1.0,
    "insertion": 1.0,
    "keyboard_sub": 1.0,
    "phonetic_sub": 1.0,
    "repeat_insertion": 1.0,
    "substitution": 1.0,
    "transposition": 1.0,
    "vowel_deletion": 1.0,
    "vowel_sub": 1.0
  },
  "op_counts": {},
  "profile_id": "default",
  "protected_terms": [
    "TORV",
    "Lintforge",
    "Vexto",
    "Brimvale",
    "ChatGPT",
    "DREL"
  ],
  "trusted_forms": 0,
  "version": 1
}
)");
}

TEST_F(DrelCli, empty_drel_home_is_ignored_and_a_missing_profile_asks_for_init) {
  auto env = base_env();
  // An empty DREL_HOME counts as unset. drel then finds the source folder from src_/sub and fails
  // only on the missing ulmere.json, with the init hint.
  env["DREL_HOME"] = "";
  std::filesystem::create_directories(src_ + "/sub");
  Outcome r = run_drel({"profile"}, env, src_ + "/sub");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "error: " + shipped_profile() +
                       ": No such file or directory\nRun `drel init-profile` first.\n");
}

TEST_F(DrelCli, without_a_source_folder_the_data_root_holds_data_and_profile) {
  // TORV_DATA_DIR, then APPDATA, then an absolute XDG_DATA_HOME, then HOME, then the
  // working folder itself.
  struct Case {
    const char* name;
    std::map<std::string, std::string> vars;
    // This is the folder where feedback saves people/default/drel.json and where analyse looks for
    // english/vocab.tsv.
    std::string root;
    std::string shown = "";  // how the hint names the root, when not as `root`
  } cases[] = {
      {"data dir",
       {{"TORV_DATA_DIR", root_ + "/data"}, {"APPDATA", root_ + "/app"}},
       root_ + "/data"},
      {"appdata", {{"TORV_DATA_DIR", ""}, {"APPDATA", root_ + "/app"}}, root_ + "/app/TORV"},
      {"xdg", {{"XDG_DATA_HOME", root_ + "/xdg"}, {"HOME", root_ + "/home"}}, root_ + "/xdg/TORV"},
      {"relative xdg",
       {{"XDG_DATA_HOME", "xdg"}, {"HOME", root_ + "/home"}},
       root_ + "/home/.local/share/TORV"},
      {"home", {{"HOME", root_ + "/home"}}, root_ + "/home/.local/share/TORV"},
      {"userprofile",
       {{"HOME", ""}, {"USERPROFILE", root_ + "/up"}},
       root_ + "/up/.local/share/TORV"},
      {"nothing", {}, root_ + "/work/./.local/share/TORV", "./.local/share/TORV"},
  };
  // Each case starts from the cache variable plus its own variables only. An empty TORV_DATA_DIR
  // or HOME is skipped like an unset one, and a relative XDG_DATA_HOME falls through to HOME.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> env{{"DREL_CACHE_DIR", root_ + "/cache"}};
    env.insert(c.vars.begin(), c.vars.end());
    // No profile yet: feedback starts from the default profile and saves it there.
    Outcome fed = drel({"feedback", "zork", "fork"}, env);
    ASSERT_EQ(fed.status, 0) << fed.err;
    // With no profile anywhere, feedback saves the default profile under people/default in the
    // chosen data root.
    std::string profile = read_text(c.root + "/people/default/drel.json");
    EXPECT_NE(profile.find("\"profile_id\": \"default\""), std::string::npos);
    // The hint names the folder that was searched.
    Outcome missing = drel({"analyse", "zork"}, env);
    // The hint names the root as drel built it. In the "nothing" case that is the relative
    // ./.local/share/TORV, while the files land under work because drel runs there.
    EXPECT_EQ(missing.err, "error: vocab.tsv: No such file or directory\nNo language data in " +
                               (c.shown.empty() ? c.root : c.shown) +
                               "/english. Install TORV, or run inside the `torv/` "
                               "source folder.\n");
    // Putting the fixture vocabulary into the root's english folder is enough for analyse to
    // succeed. With the feedback just saved, zork then comes out as fork.
    write_text(c.root + "/english/vocab.tsv", fixture_vocab());
    Outcome analysed = drel({"analyse", "zork"}, env);
    ASSERT_EQ(analysed.status, 0) << analysed.err;
    EXPECT_NE(analysed.out.find("\"normalised_input\": \"fork\""), std::string::npos);
    // Every root a case could have made is removed, including work/.local for the "nothing" case,
    // so no case sees an earlier one's files. home is made again because later cases use it as
    // HOME.
    for (const char* folder : {"/data", "/app", "/home", "/up", "/xdg", "/work/.local"}) {
      std::filesystem::remove_all(root_ + folder);
    }
    std::filesystem::create_directories(root_ + "/home");
  }
}

TEST_F(DrelCli, a_relative_xdg_cache_home_counts_as_unset) {
  // The cache would otherwise land in whatever folder drel happens to run in.
  std::map<std::string, std::string> env{
      {"HOME", root_ + "/home"}, {"DREL_HOME", src_}, {"XDG_CACHE_HOME", "rel"}};
  write_text(shipped_profile(), kEmptyProfile);
  Outcome r = drel({"analyse", "helo"}, env);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(root_ + "/work/rel"));
  // XDG_CACHE_HOME is ignored and this environment has no DREL_CACHE_DIR, so the cache falls back
  // to HOME/.cache/TORV/cache.
  const std::string cache = root_ + "/home/.cache/TORV/cache";
  ASSERT_TRUE(std::filesystem::is_directory(cache));
  // A non-empty folder shows that analyse wrote cache files there, not just created the folder.
  EXPECT_FALSE(std::filesystem::is_empty(cache));
}

TEST_F(DrelCli, non_ascii_prints_as_itself_and_control_bytes_escaped) {
  write_text(shipped_profile(), kEmptyProfile);
  Outcome r = drel({"analyse", "caf\xc3\xa9 \x01 ok"}, src_env());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"original_input\": \"caf\xc3\xa9 \\u0001 ok\""), std::string::npos)
      << r.out;
}

TEST_F(DrelCli, bad_input_gives_the_error_text_and_leaves_files_alone) {
  write_text(shipped_profile(), kEmptyProfile);
  auto missing_data = base_env();
  // DREL_HOME names a folder that has a profile but no language data, so analyse fails on
  // vocab.tsv rather than on the profile.
  missing_data["DREL_HOME"] = root_ + "/empty";
  write_text(root_ + "/empty/datasets/personal-language/ulmere.json", kEmptyProfile);
  auto damaged = src_env();
  damaged["DREL_PROFILE"] = root_ + "/damaged.json";
  write_text(root_ + "/damaged.json", "{\"profile_id\": \"x\",\n  \"version\": \"one\"}");
  auto latin1 = src_env();
  latin1["DREL_PROFILE"] = root_ + "/latin1.json";
  // The lone \xe9 byte makes the whole profile file invalid UTF-8.
  write_text(root_ + "/latin1.json", "{\"profile_id\": \"caf\xe9\"}");
  // Four cases share this usage text: no text argument, only ASCII spaces, only Unicode spaces,
  // and an empty argument all count as no text.
  const std::string analyse_usage = "error: usage: drel analyse <text>\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string err;
  } cases[] = {
      {"no text", {"analyse"}, src_env(), analyse_usage},
      {"spaces only", {"analyse", "  \t "}, src_env(), analyse_usage},
      {"unicode spaces", {"analyze", "\xc2\xa0", "\xe3\x80\x80"}, src_env(), analyse_usage},
      {"empty text", {"analyse", ""}, src_env(), analyse_usage},
      {"no word",
       {"rank"},
       src_env(),
       "error: usage: drel rank <word> [previous word|-] [next word|-]\n"},
      {"one word",
       {"feedback", "teh"},
       src_env(),
       "error: usage: drel feedback <observed> <intended> [--trust explicit|confirmed]\n"},
      {"bad trust",
       {"feedback", "teh", "the", "--trust", "Explicit", "--trust", "confirmed"},
       src_env(),
       "error: unknown trust level 'Explicit'\n"},
      {"missing data",
       {"analyse", "teh"},
       missing_data,
       "error: vocab.tsv: No such file or directory\nNo language data in " + root_ +
           "/empty/datasets/english. Install TORV, or run inside the `torv/` source folder.\n"},
      {"damaged profile",
       {"feedback", "teh", "the"},
       damaged,
       "error: " + root_ +
           "/damaged.json: invalid type: string \"one\", expected u32 at line 2 "
           "column 18\nRun `drel init-profile` first.\n"},
      {"damaged profile for rank",
       {"rank", "teh"},
       damaged,
       "error: " + root_ +
           "/damaged.json: invalid type: string \"one\", expected u32 at line 2 "
           "column 18\nRun `drel init-profile` first.\n"},
      {"not utf-8 profile",
       {"profile"},
       latin1,
       "error: " + root_ +
           "/latin1.json: stream did not contain valid UTF-8\n"
           "Run `drel init-profile` first.\n"},
      {"no source folder",
       {"init-profile"},
       base_env(),
       "error: this command needs the TORV source folder: run it inside `torv/` or set "
       "DREL_HOME\n"},
      {"bench without source folder",
       {"bench"},
       base_env(),
       "error: this command needs the TORV source folder: run it inside `torv/` or set "
       "DREL_HOME\n"},
  };
  // Every case must exit with status 1, print nothing on standard output and give exactly its
  // expected error text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome r = drel(c.args, c.env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // After all the failures, the shipped profile and the damaged file are unchanged and no .tmp
  // file is left beside the profile.
  EXPECT_EQ(read_text(shipped_profile()), kEmptyProfile);
  EXPECT_EQ(read_text(root_ + "/damaged.json"), "{\"profile_id\": \"x\",\n  \"version\": \"one\"}");
  EXPECT_FALSE(file_exists(shipped_profile() + ".tmp"));
}

TEST_F(DrelCli, feedback_changes_what_analyse_does) {
  write_text(shipped_profile(), kEmptyProfile);
  Outcome before = drel({"analyse", "zork"}, src_env());
  ASSERT_EQ(before.status, 0) << before.err;
  // Before any feedback, zork has no correction and is left as it is.
  EXPECT_NE(before.out.find("\"normalised_input\": \"zork\""), std::string::npos) << before.out;

  // Trust "confirmed" is reported as user_confirmed. The reply keeps the capital of Zork, the
  // saved observation is lower-cased, and the profile version goes from 1 to 2.
  Outcome fed = drel({"feedback", "Zork", "fork", "--trust", "confirmed"}, src_env());
  ASSERT_EQ(fed.status, 0) << fed.err;
  EXPECT_EQ(fed.out, R"({
  "profile_version": 2,
  "recorded": {
    "edits": [
      "substitution"
    ],
    "intended": "fork",
    "observed": "Zork",
    "trust": "user_confirmed"
  }
}
)");
  std::string saved = read_text(shipped_profile());
  EXPECT_NE(saved.find("\"observed\": \"zork\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"source\": \"cli-feedback\""), std::string::npos);
  // A successful save also leaves no .tmp file beside the profile.
  EXPECT_FALSE(file_exists(shipped_profile() + ".tmp"));

  // The next analyse loads version 2 and now corrects zork. profile_updated false shows that
  // analyse itself did not change the profile.
  Outcome after = drel({"analyse", "zork"}, src_env());
  ASSERT_EQ(after.status, 0) << after.err;
  EXPECT_NE(after.out.find("\"normalised_input\": \"fork\""), std::string::npos) << after.out;
  EXPECT_NE(after.out.find("\"profile_version\": 2"), std::string::npos);
  EXPECT_NE(after.out.find("\"profile_updated\": false"), std::string::npos);
}

TEST_F(DrelCli, feedback_trust_options) {
  struct Case {
    std::vector<std::string> args;
    const char* trust;
  } cases[] = {
      {{"feedback", "teh", "the", "--trust"}, "explicit_correction"},
      {{"feedback", "teh", "the", "--trust", "explicit", "--trust", "confirmed"},
       "explicit_correction"},
      {{"feedback", "teh", "the", "extra", "--trust", "confirmed"}, "user_confirmed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trust);
    // Each case starts from a fresh empty profile, so earlier feedback does not carry over.
    write_text(shipped_profile(), kEmptyProfile);
    Outcome r = drel(c.args, src_env());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("\"trust\": \"") + c.trust + "\""), std::string::npos)
        << r.out;
  }
}

TEST_F(DrelCli, feedback_creates_the_folders_of_a_missing_profile_file) {
  auto env = base_env();
  // DREL_PROFILE points into folders that do not exist yet; feedback must create them before
  // saving.
  env["DREL_PROFILE"] = root_ + "/new/dir/p.json";
  Outcome r = drel({"feedback", "teh", "the"}, env);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string saved = read_text(root_ + "/new/dir/p.json");
  // The new file holds the default profile, saved at version 2 after one feedback, and ends with a
  // newline.
  EXPECT_EQ(saved.rfind("{\n  \"profile_id\": \"default\",\n  \"version\": 2,", 0), 0u) << saved;
  EXPECT_EQ(saved.back(), '\n');

  write_text(root_ + "/blocker", "a file");
  // A regular file sits where a folder is needed, so creating the folders fails. The error must
  // begin with the blocking path.
  env["DREL_PROFILE"] = root_ + "/blocker/p.json";
  Outcome blocked = drel({"feedback", "teh", "the"}, env);
  EXPECT_EQ(blocked.status, 1);
  EXPECT_EQ(blocked.err.rfind("error: " + root_ + "/blocker: ", 0), 0u) << blocked.err;
}

TEST_F(DrelCli, rank_reports_the_word_as_typed_and_the_neighbours_lower_cased) {
  write_text(shipped_profile(), kEmptyProfile);
  // The word keeps its case, QUICK is lower-cased as prev, "-" gives a null next word, and a
  // fourth argument is ignored.
  Outcome r = drel({"rank", "Teh", "QUICK", "-", "ignored"}, src_env());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"next\": null,\n  \"prev\": \"quick\",\n  \"word\": \"Teh\"\n}\n"),
            std::string::npos)
      << r.out;
  // The correction "the" must appear among the candidates.
  EXPECT_NE(r.out.find("\"word\": \"the\""), std::string::npos);
  EXPECT_EQ(r.out.find("\"ops\""), std::string::npos);  // brief candidates only
  // Three decimals at most in every number.
  EXPECT_FALSE(std::regex_search(r.out, std::regex("[0-9]\\.[0-9]{4}")));

  // An empty previous word stays an empty string rather than null; only "-" gives null.
  Outcome empty = drel({"rank", "teh", "", "-"}, src_env());
  ASSERT_EQ(empty.status, 0) << empty.err;
  EXPECT_NE(empty.out.find("\"next\": null,\n  \"prev\": \"\","), std::string::npos) << empty.out;
}

TEST_F(DrelCli, analyse_keeps_leading_space_and_counts_it_in_offsets) {
  write_text(shipped_profile(), kEmptyProfile);
  // The arguments join to "  teh cat ", outer spaces included. teh then spans bytes 2 to 5,
  // counting the two leading spaces.
  Outcome r = drel({"analyse", "  teh", "cat "}, src_env());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"original_input\": \"  teh cat \""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"normalised_input\": \"  the cat \""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"end\": 5,\n      \"observed\": \"teh\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"start\": 2,"), std::string::npos);
}

// The fixture seed learns Teh, teh (merged into one observation, counted once in op_counts)
// and brwn as trusted and the illustrative wen as untrusted; the slash, bracket and
// malformed entries are skipped.
const char* const kFixtureInitOutput = R"({
  "op_counts": {
    "transposition": 1,
    "vowel_deletion": 1
  },
  "profile": "PATH",
  "trusted_forms": 3,
  "untrusted_examples": 1
}
)";

TEST_F(DrelCli, init_profile_builds_the_profile_from_the_seed) {
  auto env = src_env();
  // DREL_PROFILE sends the new profile to a folder that does not exist yet, leaving the fixture's
  // shipped path untouched.
  env["DREL_PROFILE"] = root_ + "/made/ulmere.json";
  Outcome first = drel({"init-profile"}, env);
  ASSERT_EQ(first.status, 0) << first.err;
  // The expected summary is kFixtureInitOutput with PATH replaced by the profile path.
  EXPECT_EQ(first.out, std::regex_replace(kFixtureInitOutput, std::regex("PATH"),
                                          root_ + "/made/ulmere.json"));
  std::string saved = read_text(root_ + "/made/ulmere.json");
  // Seeded observations carry the source "rz-0.01:" and the trust model_prediction.
  EXPECT_NE(saved.find("\"source\": \"rz-0.01:\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"trust\": \"model_prediction\""), std::string::npos);
  EXPECT_EQ(saved.find("photo"), std::string::npos);
  EXPECT_EQ(saved.find("you/your"), std::string::npos);

  // A second init-profile must print the same summary and rebuild the same file byte for byte.
  // Repeating it does not add observations.
  Outcome second = drel({"init-profile"}, env);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(read_text(root_ + "/made/ulmere.json"), saved);

  // The summary counts stored observations: the two spellings of "teh" are one.
  Outcome summary = drel({"profile"}, env);
  ASSERT_EQ(summary.status, 0) << summary.err;
  // init reported 3 trusted forms, but the stored profile holds 2. Its third observation is the
  // untrusted wen.
  EXPECT_NE(summary.out.find("\"all_observations\": 3,"), std::string::npos) << summary.out;
  EXPECT_NE(summary.out.find("\"trusted_forms\": 2,"), std::string::npos);
  // Protected terms keep seed order and the repeated TORV. The non-string 7 is dropped.
  EXPECT_NE(summary.out.find("\"protected_terms\": [\n    \"TORV\",\n    \"Brimvale\",\n"
                             "    \"TORV\"\n  ],"),
            std::string::npos);
}

TEST_F(DrelCli, init_profile_with_a_broken_seed) {
  auto env = src_env();
  env["DREL_PROFILE"] = root_ + "/p.json";
  // A JSON array in place of an object is accepted. It gives empty op_counts and zero trusted and
  // untrusted counts.
  write_text(root_ + "/repo/torv1.0/ulmere_lexicon_seed.json", "[1, 2]");
  Outcome array = drel({"init-profile"}, env);
  ASSERT_EQ(array.status, 0) << array.err;
  EXPECT_NE(array.out.find("\"op_counts\": {},"), std::string::npos) << array.out;
  EXPECT_NE(array.out.find("\"trusted_forms\": 0,\n  \"untrusted_examples\": 0\n"),
            std::string::npos);

  write_text(root_ + "/p.json", kEmptyProfile);
  // Invalid JSON fails before any write, so the existing profile keeps its kEmptyProfile text.
  write_text(root_ + "/repo/torv1.0/ulmere_lexicon_seed.json", "{\"entries\": [}");
  Outcome broken = drel({"init-profile"}, env);
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.err, "error: expected value at line 1 column 14\n");
  EXPECT_EQ(read_text(root_ + "/p.json"), kEmptyProfile);

  std::filesystem::remove(root_ + "/repo/torv1.0/ulmere_lexicon_seed.json");
  Outcome missing = drel({"init-profile"}, env);
  EXPECT_EQ(missing.status, 1);
  // The seed path in the error is src_/../torv1.0/..., printed without being normalised.
  EXPECT_EQ(missing.err, "error: " + src_ +
                             "/../torv1.0/ulmere_lexicon_seed.json: No such file "
                             "or directory\n");
}

TEST_F(DrelCli, init_profile_prints_a_path_that_is_not_utf8_with_replacement_characters) {
  const std::string odd = root_ + "/odd\xff";
  // A one-word vocabulary and an empty seed object are enough for init-profile to succeed.
  write_text(odd + "/torv/datasets/english/vocab.tsv", "the\t1\n");
  write_text(odd + "/torv1.0/ulmere_lexicon_seed.json", "{}");
  // drel runs in odd/torv with no DREL_HOME, so the source folder comes from the working folder,
  // whose path contains the \xff byte.
  Outcome r = run_drel({"init-profile"}, base_env(), odd + "/torv");
  ASSERT_EQ(r.status, 0) << r.err;
  // \xff is never valid in UTF-8. The printed path shows the three-byte replacement character in
  // its place.
  EXPECT_NE(r.out.find("\"profile\": \"" + root_ +
                       "/odd\xef\xbf\xbd/torv/datasets/personal-language/ulmere.json\""),
            std::string::npos)
      << r.out;
  // The file itself is written under the real path, with the original byte.
  EXPECT_TRUE(file_exists(odd + "/torv/datasets/personal-language/ulmere.json"));
}

// The shipped profile is exactly what init-profile makes of the shipped seed lexicon.
TEST_F(DrelCli, shipped_profile_matches_the_shipped_seed) {
  auto env = base_env();
  env["DREL_HOME"] = std::string(TORV_SOURCE_ROOT) + "/torv";
  // DREL_PROFILE sends the regenerated profile to scratch, so the committed ulmere.json is only
  // read.
  env["DREL_PROFILE"] = root_ + "/regenerated.json";
  Outcome r = drel({"init-profile"}, env);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string shipped =
      read_text(std::string(TORV_SOURCE_ROOT) + "/torv/datasets/personal-language/ulmere.json");
  // An empty read means the committed profile is absent, and that is reported on its own rather
  // than as a mismatch.
  ASSERT_FALSE(shipped.empty());
  EXPECT_TRUE(read_text(root_ + "/regenerated.json") == shipped)
      << "regenerate torv/datasets/personal-language/ulmere.json with drel init-profile";
}

// One run on the real language data and the shipped profile (copied aside).
TEST_F(DrelCli, analyse_with_the_shipped_data) {
  const std::string torv = std::string(TORV_SOURCE_ROOT) + "/torv";
  // The test is skipped rather than failed when the checkout has no language data.
  if (!file_exists(torv + "/datasets/english/vocab.tsv")) GTEST_SKIP() << "no language data";
  // The shipped profile is copied into scratch and DREL_PROFILE points at the copy. Anything
  // analyse writes goes there, not into the committed file.
  write_text(root_ + "/ulmere.json", read_text(torv + "/datasets/personal-language/ulmere.json"));
  auto env = base_env();
  env["DREL_HOME"] = torv;
  env["DREL_PROFILE"] = root_ + "/ulmere.json";
  Outcome r = drel({"analyse", "wat r u doin tmrw"}, env);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"engine\": \"drel-0.4.0\""), std::string::npos);
  EXPECT_NE(r.out.find("\"profile_id\": \"ulmere\""), std::string::npos);
  // Only the first and last corrected words are pinned; the words between may differ with the
  // data.
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\"normalised_input\": \"what .* tomorrow\"")))
      << r.out;
}

}  // namespace
