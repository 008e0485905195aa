// Runs the built torv-chatgpt against a temporary store and HOME.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "tests/fakes/fake_terminal.h"

namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;
using torv::support::Outcome;
using torv::support::read_text;
using torv::support::write_text;

// Every file under `root` with its content and modification time.
std::map<std::string, std::string> snapshot(const std::string& root) {
  // Keys are full paths, and each value joins the lstat modification time with the file's text or
  // ":dir". Two snapshots are equal only when nothing was created, removed, rewritten or touched,
  // even if the content stayed the same.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    std::string key = entry.path().string();
    files[key] = std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) +
                 (entry.is_regular_file() ? ":" + read_text(key) : ":dir");
  }
  return files;
}

// Each test gets a fresh temporary base holding home, scratch and a store path that does not exist
// yet. The binary runs with only the variables in env_.
class TorvChatgptFrame : public ::testing::Test {
 protected:
  torv::support::TempDir temp_{"torv-chatgpt-cli"};

  void SetUp() override {
    // Stops the test before paths are built on an empty base, which would turn them into absolute
    // paths such as "/home".
    ASSERT_FALSE(temp_.path().empty());
    base_ = temp_.path();
    fs::create_directories(base_ + "/home");
    fs::create_directories(base_ + "/scratch");
    root_ = base_ + "/store";
    // PATH is pinned and nothing else is inherited. Tests edit env_ before run to add TORV_PROFILE
    // or to blank TORV_CHATGPT_DIR.
    env_ = {{"HOME", base_ + "/home"}, {"TORV_CHATGPT_DIR", root_}, {"PATH", "/usr/bin:/bin"}};
  }

  Outcome run(const std::vector<std::string>& args) {
    // base_ is the working directory, as the empty-store test shows by finding host.json there.
    return torv::support::run(TORV_CHATGPT_BIN, args, env_, {base_, base_ + "/scratch"});
  }

  // Takes exactly the 45 characters after the key's opening quote and does not look for the
  // closing one. An absent key gives "", which fails the length checks.
  static std::string host_id(const std::string& host_json) {
    const std::string key = "\"ext_agent_host_id\": \"";
    size_t at = host_json.find(key);
    return at == std::string::npos ? "" : host_json.substr(at + key.size(), 45);
  }

  std::string base_, root_;
  Env env_;
};

const std::string kNotConnectedHint = "Run `torv-chatgpt --profile <name> connect`.";

TEST_F(TorvChatgptFrame, fresh_store_profiles_then_status) {
  Outcome listed = run({"profiles"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out, "No TORV ChatGPT profiles on this device yet. " + kNotConnectedHint + "\n");
  EXPECT_EQ(listed.err, "");
  // Listing profiles on a fresh store only reads: it does not create the store folder.
  EXPECT_FALSE(fs::exists(root_));

  Outcome status = run({"status"});
  EXPECT_EQ(status.status, 0);
  EXPECT_EQ(status.out, "Profile 'default': not connected. " + kNotConnectedHint +
                            "\nStorage: " + root_ + "\n");
  EXPECT_EQ(status.err, "");
  // status is what creates the store. The exact permission checks below mean mode 0700 on the
  // folder and 0600 on host.json, with no group or other bits.
  std::string root_host = read_text(root_ + "/host.json");
  EXPECT_EQ(host_id(root_host).size(), 45u);
  EXPECT_EQ(fs::status(root_).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(root_ + "/host.json").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);

  Outcome work = run({"status", "--profile", "work"});
  EXPECT_EQ(work.out, "Profile 'work': not connected. " + kNotConnectedHint +
                          "\nStorage: " + root_ + "/profiles/work\n");
  // A named profile gets its own host.json carrying the same id as the root one, and the root file
  // is left byte for byte as it was.
  EXPECT_EQ(host_id(read_text(root_ + "/profiles/work/host.json")), host_id(root_host));
  EXPECT_EQ(read_text(root_ + "/host.json"), root_host);

  // A folder with an invalid name and a plain file are added under profiles, and neither appears
  // in the listing below.
  fs::create_directories(root_ + "/profiles/Bad.Name");
  fs::create_directories(root_ + "/profiles/default");
  write_text(root_ + "/profiles/aaa-file", "");
  // profiles ignores both the invalid --profile value and the extra argument, and still exits 0.
  Outcome again = run({"--profile", "Not Valid", "profiles", "extra"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out,
            "default              not connected\n"
            "default              not connected\n"
            "work                 not connected\n");
}

TEST_F(TorvChatgptFrame, bad_profile_names_fail_before_anything_is_written) {
  for (std::string name :
       std::vector<std::string>{"Work", "", "../escape", "a.b", "a/b", std::string(41, 'a')}) {
    SCOPED_TRACE(name);
    // Each name breaks the rule once: a capital letter, empty, a path climb, a dot, a slash, and
    // 41 characters against 40 allowed. A known and an unknown command fail alike, so the name is
    // checked before the command.
    for (std::vector<std::string> args : {std::vector<std::string>{"--profile", name, "status"},
                                          std::vector<std::string>{"--profile", name, "nosuch"}}) {
      Outcome o = run(args);
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.err,
                "error: profile name '" + name + "' must be 1-40 characters of a-z, 0-9, - or _\n");
    }
  }
  env_["TORV_PROFILE"] = "Env";
  // With --profile given no value, the TORV_PROFILE name is the one checked and rejected.
  Outcome from_env = run({"status", "--profile"});
  EXPECT_EQ(from_env.err,
            "error: profile name 'Env' must be 1-40 characters of a-z, 0-9, - or _\n");
  // No failure above created the store or any folder outside it.
  EXPECT_FALSE(fs::exists(root_));
  EXPECT_FALSE(fs::exists(base_ + "/escape"));

  // A valid TORV_PROFILE is used when no --profile is given.
  env_["TORV_PROFILE"] = "home";
  EXPECT_EQ(run({"status"}).out, "Profile 'home': not connected. " + kNotConnectedHint +
                                     "\nStorage: " + root_ + "/profiles/home\n");
}

TEST_F(TorvChatgptFrame, usage_and_commands_of_other_builds) {
  const std::string usage =
      "error: usage: torv-chatgpt [--profile NAME] connect [--no-browser] [--enable-plan] | status "
      "| "
      "models | ask [--model SLUG] [--no-drel] <message> | refresh | disconnect [--forget] | "
      "profiles\n";
  // No arguments, only a profile, or a command in capitals each print usage with exit 1, so
  // commands are matched case-sensitively.
  for (std::vector<std::string> args :
       {std::vector<std::string>{}, {"--profile", "work"}, {"STATUS"}}) {
    Outcome o = run(args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, usage);
  }
  // A 0xFF byte never occurs in UTF-8. Arguments are counted from 1 starting at the command, so
  // the bad one is argument 2, and it is rejected before the store is touched.
  Outcome invalid = run({"status", "\xFF"});
  EXPECT_EQ(invalid.status, 1);
  EXPECT_EQ(invalid.err, "error: argument 2 is not valid UTF-8\n");
  EXPECT_FALSE(fs::exists(root_));
}

TEST_F(TorvChatgptFrame, connected_status_and_listing) {
  const long now = static_cast<long>(std::time(nullptr));
  // expires_at is 3630 seconds ahead, so 3629 or 3630 seconds remain at run time, and the extra 30
  // seconds are not shown as a further minute.
  write_text(
      root_ + "/profiles/work/credentials.json",
      "{\"email\": \"ann@example.com\", \"issuer\": \"https://issuer.test\", \"subject\": "
      "\"user-1\", "
      "\"client_id\": \"client-9\", \"ext_agent_host_id\": \"urn:uuid:h\", \"id_token\": "
      "\"secret-id\", "
      "\"access_token\": \"secret-access\", \"refresh_token\": \"secret-refresh\", \"token_type\": "
      "\"Bearer\", \"expires_in\": 3600, \"scopes\": [\"openid\", \"chatgpt.tokens.use.direct\"], "
      "\"saved_at\": " +
          std::to_string(now) + ", \"expires_at\": " + std::to_string(now + 3630) + "}");
  // The default profile's record is a positional array rather than an object. It is still read,
  // and the listing shows "?" where an email would be.
  write_text(root_ + "/credentials.json",
             "[null, \"i\", \"s\", \"c\", \"h\", \"t\", \"a\", null, \"Bearer\", 1, [], 2, 3]");
  Outcome status = run({"--profile", "work", "status"});
  EXPECT_EQ(status.status, 0);
  EXPECT_EQ(status.out,
            "Profile 'work': connected as ann@example.com (account user-1)\n"
            "Client: client-9   Host: urn:uuid:h\n"
            "Access token: valid for 60 min\n"
            "Using ChatGPT plan. Manage usage: https://chatgpt.com/settings/usage\n"
            "Storage: " +
                root_ + "/profiles/work\n");
  // Every token value in the record contains "secret", so this proves no token reaches the output.
  EXPECT_EQ(status.out.find("secret"), std::string::npos);

  Outcome listed = run({"profiles"});
  EXPECT_EQ(listed.status, 0);
  // Names are padded to a 21-character column. work's scopes include the direct-use scope and it
  // is listed as using the plan, while default shows plan usage off.
  EXPECT_EQ(listed.out,
            "default              connected as ? · plan usage off\n"
            "work                 connected as ann@example.com · Using ChatGPT plan\n");
}

TEST_F(TorvChatgptFrame, stored_texts_reach_a_terminal_without_their_controls) {
  const long now = static_cast<long>(std::time(nullptr));
  const std::string path = root_ + "/credentials.json";
  // The email and the subject came from an ID token and are stored as they came.
  write_text(path,
             "{\"email\": \"eve@example.org\\u001b]0;PWNED\\u0007\\u202e\", \"issuer\": "
             "\"i\", \"subject\": \"user-1\\u001b[2J\", \"client_id\": \"c\", "
             "\"ext_agent_host_id\": \"h\", \"id_token\": \"t\", \"access_token\": \"a\", "
             "\"refresh_token\": null, \"token_type\": \"Bearer\", \"expires_in\": 1, "
             "\"scopes\": [], \"saved_at\": 1, \"expires_at\": " +
                 std::to_string(now + 600) + "}");
  // Kept to show at the end that cleaning text for display never rewrites the record.
  const std::string stored = read_text(path);
  // The JSON escapes as they are stored: raw escape and bell bytes and the three-byte UTF-8 form
  // of U+202E.
  const std::string raw_email = "eve@example.org\x1b]0;PWNED\x07\xE2\x80\xAE";
  // On a terminal each of those controls becomes the same three-byte replacement sequence, while
  // printable neighbours such as "]0;" stay.
  const std::string shown_email = "eve@example.org\xEF\xBF\xBD]0;PWNED\xEF\xBF\xBD\xEF\xBF\xBD";

  // Redirected output keeps the bytes.
  Outcome status = run({"status"});
  EXPECT_EQ(status.status, 0);
  // rfind from position 0 tests that the output starts with this line, and later lines are not
  // checked.
  EXPECT_EQ(status.out.rfind(
                "Profile 'default': connected as " + raw_email + " (account user-1\x1b[2J)\n", 0),
            0u)
      << status.out;
  EXPECT_EQ(run({"profiles"}).out,
            "default              connected as " + raw_email + " \xC2\xB7 plan usage off\n");

  struct Case {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{"status"},
       "Profile 'default': connected as " + shown_email + " (account user-1\xEF\xBF\xBD[2J)\r\n"},
      {{"profiles"},
       "default              connected as " + shown_email + " \xC2\xB7 plan usage off\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // Under a terminal, lines end in \r\n through the terminal's newline translation.
    torv::fakes::FakeTerminal terminal(TORV_CHATGPT_BIN, c.args, env_, base_);
    EXPECT_EQ(terminal.wait(), 0);
    EXPECT_NE(terminal.shown().find(c.want), std::string::npos) << terminal.shown();
    // Not a single escape byte may reach the screen.
    EXPECT_EQ(terminal.shown().find('\x1b'), std::string::npos);
  }
  EXPECT_EQ(read_text(path), stored);
}

TEST_F(TorvChatgptFrame, damaged_credentials_report_the_reader_text_and_change_nothing) {
  ASSERT_EQ(run({"status"}).status, 0);  // host.json exists from here on
  const std::string path = root_ + "/credentials.json";
  write_text(path, "{\n  \"email\": null,\n  \"email\": \"x\"\n}");
  auto before = snapshot(root_);
  for (std::vector<std::string> args : {std::vector<std::string>{"status"}, {"profiles"}}) {
    Outcome o = run(args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    // Both commands stop with the same reader text, prefixed by the file path.
    EXPECT_EQ(o.err, "error: " + path + ": duplicate field `email` at line 3 column 9\n");
  }
  // Equal snapshots, times included, show that the failed reads neither rewrote nor repaired any
  // file.
  EXPECT_EQ(snapshot(root_), before);
}

TEST_F(TorvChatgptFrame, empty_store_dir_means_the_current_folder) {
  // An empty value is not treated as unset: the store goes to the working directory and Storage
  // shows an empty path.
  env_["TORV_CHATGPT_DIR"] = "";
  Outcome o = run({"status"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "Profile 'default': not connected. " + kNotConnectedHint + "\nStorage: \n");
  EXPECT_EQ(host_id(read_text(base_ + "/host.json")).size(), 45u);
}

}  // namespace
