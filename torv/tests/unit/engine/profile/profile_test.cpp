/*
 * Tests how a personal-language profile is built, learned into, written to disk and read back.
 * learn_observation adds or upgrades pairs in a Profile, profile_text renders it as fixed-order
 * pretty JSON, and save_profile writes that text to the path from profile_temp_path before
 * renaming it over the target. parse_profile, or json::read_document with read_observation, turns
 * text back into a Profile or an Observation. The ProfileFiles fixture gives each file test its
 * own scratch folder through file(). The names and counts helpers flatten op lists and op tallies
 * into one-line strings.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "common/sys/fs.h"
#include "drel/engine/profile/profile.h"
#include "support/scratch_test.h"

namespace torv::drel::engine {
namespace {

// Joins the edit_op_name of each op with commas, keeping list order and duplicates. An empty list
// gives "".
std::string names(const std::vector<EditOp>& ops) {
  std::string out;
  for (EditOp op : ops) out += std::string(out.empty() ? "" : ",") + std::string(edit_op_name(op));
  return out;
}

// Renders each tally as name=count, comma-joined in the map's own iteration order. The parse test
// shows that this order follows the op rather than insertion: insertion is read before deletion,
// yet deletion prints first.
std::string counts(const OpCounts& c) {
  std::string out;
  for (const auto& [op, n] : c) {
    out += std::string(out.empty() ? "" : ",") + std::string(edit_op_name(op)) + "=" +
           std::to_string(n);
  }
  return out;
}

class ProfileFiles : public support::ScratchTest {
 protected:
  ProfileFiles() : ScratchTest("torv-profile-test") {}
};

// Builds a profile with version 3: new_profile starts at 1, and each of the two new pairs adds
// one. Only the explicit correction is tallied, so op_counts holds deletion=1 while the contextual
// "teh" pair stays untallied.
Profile sample_profile() {
  Profile p = new_profile("ulmere");
  p.protected_terms = {"TORV", "Brimvale"};
  learn_observation(p, {"Wat", "what", Trust::ExplicitCorrection, "cli-feedback"});
  Correction in_context{"teh", "the", Trust::ContextualInference, "seed"};
  in_context.requires_context = true;
  learn_observation(p, in_context);
  return p;
}

// A fresh profile still writes every field, using [] and {} for empty containers and ending with a
// newline. A successful save leaves no p.json.tmp behind.
TEST_F(ProfileFiles, new_profile_saves_empty_containers) {
  ASSERT_TRUE(save_profile(file("p.json"), new_profile("p")));
  auto text = sys::read_file(file("p.json"));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\n  \"profile_id\": \"p\",\n  \"version\": 1,\n  \"protected_terms\": [],\n"
            "  \"observations\": [],\n  \"op_counts\": {}\n}\n");
  EXPECT_FALSE(sys::exists(file("p.json.tmp")));
}

// Two more user-confirmed pairs lift the version to 5. The tallies become deletion 1,
// vowel_deletion 3 from "pls" and transposition 1 from "ab" alone, because the contextual "teh"
// transposition is not tallied. Observed "Wat" is stored lowered.
TEST_F(ProfileFiles, saved_text_keeps_field_order_and_reads_back) {
  Profile p = sample_profile();
  learn_observation(p, {"pls", "please", Trust::UserConfirmed, "cli-feedback"});
  learn_observation(p, {"ab", "ba", Trust::UserConfirmed, ""});
  const std::string want =
      "{\n"
      "  \"profile_id\": \"ulmere\",\n"
      "  \"version\": 5,\n"
      "  \"protected_terms\": [\n    \"TORV\",\n    \"Brimvale\"\n  ],\n"
      "  \"observations\": [\n"
      "    {\n      \"observed\": \"wat\",\n      \"canonical\": \"what\",\n"
      "      \"trust\": \"explicit_correction\",\n      \"ops\": [\n        \"deletion\"\n      ],\n"
      "      \"requires_context\": false,\n      \"source\": \"cli-feedback\"\n    },\n"
      "    {\n      \"observed\": \"teh\",\n      \"canonical\": \"the\",\n"
      "      \"trust\": \"contextual_inference\",\n      \"ops\": [\n        \"transposition\"\n"
      "      ],\n      \"requires_context\": true,\n      \"source\": \"seed\"\n    },\n"
      "    {\n      \"observed\": \"pls\",\n      \"canonical\": \"please\",\n"
      "      \"trust\": \"user_confirmed\",\n      \"ops\": [\n        \"vowel_deletion\",\n"
      "        \"vowel_deletion\",\n        \"vowel_deletion\"\n      ],\n"
      "      \"requires_context\": false,\n      \"source\": \"cli-feedback\"\n    },\n"
      "    {\n      \"observed\": \"ab\",\n      \"canonical\": \"ba\",\n"
      "      \"trust\": \"user_confirmed\",\n      \"ops\": [\n        \"transposition\"\n      ],\n"
      "      \"requires_context\": false,\n      \"source\": \"\"\n    }\n"
      "  ],\n"
      "  \"op_counts\": {\n    \"deletion\": 1,\n    \"vowel_deletion\": 3,\n"
      "    \"transposition\": 1\n  }\n"
      "}\n";
  // profile_text, the saved file and a re-render of the parsed copy must all give the same bytes,
  // so writing and reading agree exactly.
  EXPECT_EQ(profile_text(p), want);
  ASSERT_TRUE(save_profile(file("ulmere.json"), p));
  auto text = sys::read_file(file("ulmere.json"));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, want);

  auto back = parse_profile(*text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(profile_text(*back), want);
  EXPECT_EQ(back->version, 5u);
  ASSERT_EQ(back->observations.size(), 4u);
  EXPECT_EQ(back->observations[1].trust, Trust::ContextualInference);
  EXPECT_TRUE(back->observations[1].requires_context);
  EXPECT_EQ(counts(back->op_counts), "deletion=1,vowel_deletion=3,transposition=1");
}

// The last component's extension is swapped for .json.tmp, or .json.tmp is appended when there is
// none. Dots in folder names and a leading dot, as in .hidden, are not extensions, and only the
// last of several dots counts.
TEST(profile_temp_path, extension_becomes_json_tmp) {
  struct Case {
    const char *path, *want;
  } cases[] = {
      {"/d/ulmere.json", "/d/ulmere.json.tmp"}, {"ulmere.json", "ulmere.json.tmp"},
      {"/d/work", "/d/work.json.tmp"},          {"/d/notes.txt", "/d/notes.json.tmp"},
      {"/d.x/work", "/d.x/work.json.tmp"},      {"/d/.hidden", "/d/.hidden.json.tmp"},
      {"/d/a.b.json", "/d/a.b.json.tmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(profile_temp_path(c.path), c.want) << c.path;
}

// A truncated, read-only temporary file left by an earlier save does not stop the next save, and
// it is gone afterwards.
TEST_F(ProfileFiles, leftover_temporary_file_is_replaced) {
  ASSERT_TRUE(sys::write_file(file("p.json.tmp"), "{\"half\": [1, 2, 3, 4, 5, 6, 7, 8, 9"));
  chmod(file("p.json.tmp").c_str(), 0400);  // even a read-only leftover goes
  ASSERT_TRUE(save_profile(file("p.json"), sample_profile()));
  EXPECT_FALSE(sys::exists(file("p.json.tmp")));
  auto text = sys::read_file(file("p.json"));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, profile_text(sample_profile()));
}

TEST_F(ProfileFiles, failures_name_the_step_path) {
  // No folder: creating the temporary file fails.
  std::string missing = file("none/p.json");
  auto created = save_profile(missing, new_profile("p"));
  ASSERT_FALSE(created);
  // The temporary file is created first, so a missing folder is reported against p.json.tmp, with
  // the system's text after the path.
  EXPECT_EQ(created.error(), file("none/p.json.tmp") + ": No such file or directory");

  // A non-empty folder at the target: the rename fails and names the target.
  ASSERT_TRUE(sys::make_dirs(file("q.json/inner")));
  // A rename cannot replace a non-empty directory, so the error starts with the target path and
  // the written temporary file stays in place.
  auto renamed = save_profile(file("q.json"), new_profile("q"));
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().rfind(file("q.json") + ": ", 0), 0u) << renamed.error();
  EXPECT_TRUE(sys::exists(file("q.json.tmp")));
}

// Two threads save different profiles to one target 200 times each and ignore failures. Whatever
// the interleaving, the file must equal one profile's full text, never a mix. The 200 terms make
// each text long enough for mixed writes to show.
TEST_F(ProfileFiles, concurrent_saves_leave_one_whole_profile) {
  Profile a = new_profile("a"), b = new_profile("b");
  for (int i = 0; i < 200; ++i) {
    a.protected_terms.push_back("alpha" + std::to_string(i));
    b.protected_terms.push_back("beta" + std::to_string(i));
  }
  const std::string target = file("p.json");
  auto saver = [&](const Profile& p) {
    for (int i = 0; i < 200; ++i) (void)save_profile(target, p);  // losing a race is fine
  };
  std::thread first(saver, std::cref(a)), second(saver, std::cref(b));
  first.join();
  second.join();
  auto text = sys::read_file(target);
  ASSERT_TRUE(text);
  EXPECT_TRUE(*text == profile_text(a) || *text == profile_text(b));
}

// A contextual pair is stored and bumps the version, but its three vowel deletions are not
// tallied. The same pair seen again as user-confirmed, with observed matched case-insensitively,
// gets the higher trust and its ops tallied. Version, source and requires_context do not change.
TEST(learn_observation, trust_upgrades_and_counts) {
  Profile p = new_profile("p");
  auto ops = learn_observation(p, {"pls", "please", Trust::ContextualInference, "seed"});
  EXPECT_EQ(names(ops), "vowel_deletion,vowel_deletion,vowel_deletion");
  EXPECT_EQ(p.version, 2u);
  EXPECT_TRUE(p.op_counts.empty());

  // The same pair as trusted: upgraded and counted, nothing else changes.
  Correction upgrade{"PLS", "please", Trust::UserConfirmed, "cli-feedback"};
  upgrade.requires_context = true;
  ops = learn_observation(p, upgrade);
  EXPECT_EQ(names(ops), "vowel_deletion,vowel_deletion,vowel_deletion");
  ASSERT_EQ(p.observations.size(), 1u);
  EXPECT_EQ(p.observations[0].trust, Trust::UserConfirmed);
  EXPECT_FALSE(p.observations[0].requires_context);
  EXPECT_EQ(p.observations[0].source, "seed");
  EXPECT_EQ(p.version, 2u);
  EXPECT_EQ(counts(p.op_counts), "vowel_deletion=3");

  // Once trusted, no level changes it again, and nothing is counted twice.
  learn_observation(p, {"pls", "please", Trust::ExplicitCorrection, "x"});
  learn_observation(p, {"pls", "please", Trust::ModelPrediction, "x"});
  EXPECT_EQ(p.observations[0].trust, Trust::UserConfirmed);
  EXPECT_EQ(counts(p.op_counts), "vowel_deletion=3");
  EXPECT_EQ(p.version, 2u);

  // An untrusted level never replaces another untrusted one.
  learn_observation(p, {"teh", "the", Trust::ContextualInference, ""});
  learn_observation(p, {"teh", "the", Trust::ModelPrediction, ""});
  EXPECT_EQ(p.observations[1].trust, Trust::ContextualInference);
  // Version 3 shows that the second "teh" matched the existing pair rather than adding one.
  EXPECT_EQ(p.version, 3u);
}

// Observed text is lowered before matching but canonical keeps its case, so "WAT"->"What" and
// "wat"->"what" are two observations, each tallying one deletion. A pair whose lowered observed
// equals canonical yields no ops, yet it is still stored and still bumps the version.
TEST(learn_observation, observed_is_lowered_canonical_kept) {
  Profile p = new_profile("p");
  auto ops = learn_observation(p, "WAT", "What", Trust::ExplicitCorrection, false, "");
  EXPECT_EQ(names(ops), "deletion");
  learn_observation(p, "wat", "what", Trust::ExplicitCorrection, false, "");
  ASSERT_EQ(p.observations.size(), 2u);
  EXPECT_EQ(p.observations[0].observed, "wat");
  EXPECT_EQ(p.observations[0].canonical, "What");
  EXPECT_EQ(p.observations[1].canonical, "what");
  EXPECT_EQ(counts(p.op_counts), "deletion=2");
  EXPECT_EQ(p.version, 3u);

  ops = learn_observation(p, "Same", "same", Trust::ExplicitCorrection, false, "");
  EXPECT_TRUE(ops.empty());
  EXPECT_EQ(p.observations.size(), 3u);
  EXPECT_EQ(p.version, 4u);
}

// Parsing skips white space around the document and unknown keys at any level, and accepts the
// largest u32 version. An observation may be an array of its fields in order, with the trailing
// ones defaulted. A trust or op may be a one-key map whose value is null.
TEST(read_profile, accepted_forms_and_defaults) {
  auto p = parse_profile(
      " \n{\"extra\": {\"x\": [1, null]}, \"profile_id\": \"p\", \"version\": 4294967295,"
      " \"protected_terms\": [\"TORV\"],"
      " \"observations\": [[\"wat\", \"what\", \"user_confirmed\"],"
      " {\"observed\": \"u\", \"canonical\": \"you\", \"trust\": {\"model_prediction\": null},"
      "  \"ops\": [{\"deletion\": null}, \"vowel_deletion\"], \"requires_context\": true, \"x\": 1},"
      " [\"a\", \"b\", \"explicit_correction\", [\"insertion\"], true, \"s\"]],"
      " \"op_counts\": {\"insertion\": 2, \"deletion\": 7, \"insertion\": 3}}\t\r\n");
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->version, 4294967295u);
  ASSERT_EQ(p->observations.size(), 3u);
  const Observation& first = p->observations[0];
  EXPECT_EQ(first.trust, Trust::UserConfirmed);
  EXPECT_TRUE(first.ops.empty());
  EXPECT_FALSE(first.requires_context);
  EXPECT_EQ(first.source, "");
  const Observation& second = p->observations[1];
  EXPECT_EQ(second.trust, Trust::ModelPrediction);
  EXPECT_EQ(names(second.ops), "deletion,vowel_deletion");
  EXPECT_TRUE(second.requires_context);
  EXPECT_EQ(second.source, "");
  EXPECT_EQ(p->observations[2].source, "s");
  // A duplicate top-level key is an error, but a repeated op_counts key keeps its last value, so
  // insertion ends at 3.
  EXPECT_EQ(counts(p->op_counts), "deletion=7,insertion=3");

  // A whole profile may also be given as a five-element array in field order.
  auto array_form = parse_profile("[\"p\", 1, [], [], {}]");
  ASSERT_TRUE(array_form) << array_form.error();
  EXPECT_EQ(array_form->profile_id, "p");
}

// Each error reads "<message> at line L column C", where the position is where reading stopped. An
// empty text reports column 0.
TEST(read_profile, error_texts_with_positions) {
  const std::string ops =
      "`deletion`, `vowel_deletion`, `double_reduction`, `insertion`, `repeat_insertion`, "
      "`substitution`, `keyboard_sub`, `phonetic_sub`, `vowel_sub`, `transposition`";
  const std::string trusts =
      "`explicit_correction`, `user_confirmed`, `repeated_observation`, "
      "`contextual_inference`, `model_prediction`";
  const std::string head = "{\"profile_id\": \"p\", \"version\": 1, \"protected_terms\": [], ";
  // `head` is 57 bytes long.
  struct Case {
    std::string name, text, want;
  } cases[] = {
      {"empty file", "", "EOF while parsing a value at line 1 column 0"},
      {"no op_counts", head + "\"observations\": []}",
       "missing field `op_counts` at line 1 column 76"},
      {"duplicate key", "{\"version\": 1, \"version\": 2}",
       "duplicate field `version` at line 1 column 24"},
      {"unknown trust",
       head + "\"observations\": [{\"observed\": \"a\", \"canonical\": \"b\","
              " \"trust\": \"trusted\"}], \"op_counts\": {}}",
       "unknown variant `trusted`, expected one of " + trusts + " at line 1 column 128"},
      {"short profile array", "[\"p\", 1, []]",
       "invalid length 3, expected struct Profile with 5 elements at line 1 column 12"},
      {"short observation array", head + "\"observations\": [[\"a\", \"b\"]], \"op_counts\": {}}",
       "invalid length 2, expected struct Observation with 6 elements at line 1 column 84"},
      {"version too large", "{\"version\": 4294967296}",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 22"},
      {"unknown op name as a count key", "{\"op_counts\": {\"swap\": 1}}",
       "unknown variant `swap`, expected one of " + ops + " at line 1 column 21"},
      {"negative count", head + "\"observations\": [], \"op_counts\": {\"deletion\": -1}}",
       "invalid value: integer `-1`, expected u32 at line 1 column 105"},
      {"profile of wrong type", "\"p\"",
       "invalid type: string \"p\", expected struct Profile at line 1 column 3"},
      {"observation of wrong type", head + "\"observations\": [7]}",
       "invalid type: integer `7`, expected struct Observation at line 1 column 75"},
      {"terms not a list", "{\"protected_terms\": {}}",
       "invalid type: map, expected a sequence at line 1 column 20"},
      {"counts not a map", head + "\"observations\": [], \"op_counts\": []}",
       "invalid type: sequence, expected a map at line 1 column 90"},
      {"version not a number", "{\"version\": \"1\"}",
       "invalid type: string \"1\", expected u32 at line 1 column 15"},
      {"position on a later line", "{\n  \"profile_id\": \"p\",\n  \"version\": true\n}",
       "invalid type: boolean `true`, expected u32 at line 3 column 17"},
      {"trailing text", "[\"p\", 1, [], [], {}] x", "trailing characters at line 1 column 22"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parse_profile(c.text);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.want);
  }
  // These cases call read_observation directly, so positions count from the start of the
  // observation text. An observation array needs at least observed, canonical and trust. A name
  // paired with any value other than null is rejected, and trust cannot be given as a number.
  Case observation_cases[] = {
      {"unknown op", "[\"a\", \"b\", \"explicit_correction\", [\"swap\"]]",
       "unknown variant `swap`, expected one of " + ops + " at line 1 column 41"},
      {"trust of wrong type", "[\"a\", \"b\", 3]",
       "invalid type: integer `3`, expected variant identifier at line 1 column 12"},
      {"value beside a name", "[\"a\", \"b\", {\"user_confirmed\": 1}]",
       "invalid type: integer `1`, expected unit at line 1 column 31"},
      {"flag not a boolean", "[\"a\", \"b\", \"user_confirmed\", [], \"yes\"]",
       "invalid type: string \"yes\", expected a boolean at line 1 column 38"},
      {"observed not a string", "[1]",
       "invalid type: integer `1`, expected a string at line 1 column 2"},
      {"short observation", "[\"a\", \"b\"]",
       "invalid length 2, expected struct Observation with 6 elements at line 1 column 10"},
      {"observation without trust", "{\"observed\": \"a\", \"canonical\": \"b\"}",
       "missing field `trust` at line 1 column 35"},
  };
  for (const auto& c : observation_cases) {
    SCOPED_TRACE(c.name);
    auto got = json::read_document<Observation>(c.text, read_observation);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.want);
  }
}

}  // namespace
}  // namespace torv::drel::engine
