// Runs `torv-chatgpt connect` as a process against the fake issuer, with a stub browser
// opener first on PATH that records its arguments; the test plays the browser from the
// URL the opener got or the link the program printed. Then status, refresh, disconnect
// and a second connect run on what the sign-in saved.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/json/reader.h"
#include "common/json/value.h"
#include "common/sys/fs.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "tests/fakes/fake_issuer.h"
#include "tests/fakes/fake_terminal.h"
#include "tests/fakes/loopback_client.h"

namespace torv {
namespace {

using support::Child;
using support::Outcome;

// Printed first by each connect on the "work" profile.
const std::string kHeading =
    "Continue with ChatGPT   (TORV profile: work)\n"
    "TORV will ask ChatGPT for your name, email and permission to use your ChatGPT plan.\n"
    "Your password goes only to OpenAI's page in your browser. Tokens stay on this computer.\n\n";

// Each test gets a store, a fake issuer and a bin folder that holds a stub opener. Under both the
// xdg-open and open names, the stub appends each argument on its own line to STUB_LOG and exits
// with STUB_EXIT.
class ConnectProcess : public ::testing::Test {
 protected:
  torv::support::TempDir temp_{"torv-connect-process"};

  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    scratch = temp_.path();
    store = scratch + "/store";
    bin = scratch + "/bin";
    profile_dir = store + "/profiles/work";
    ASSERT_TRUE(sys::make_dirs(bin));
    // Only shell built-ins: PATH holds nothing but this folder.
    std::string stub = bin + "/xdg-open";
    support::write_text(stub,
                        "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$STUB_LOG\"\nexit \"$STUB_EXIT\"\n");
    ::chmod(stub.c_str(), 0700);
    // The second name means the stub is found under either opener name the program might look for.
    std::filesystem::create_symlink("xdg-open", bin + "/open");
  }

  // exit becomes the stub's exit status, so a case can make the opener fail.
  std::map<std::string, std::string> env(const std::string& exit = "0") const {
    return {{"HOME", scratch}, {"TORV_CHATGPT_DIR", store}, {"TORV_CHATGPT_ISSUER", fake.issuer()},
            {"PATH", bin},     {"STUB_LOG", log_path()},    {"STUB_EXIT", exit}};
  }
  std::string log_path() const { return scratch + "/opener.log"; }

  Outcome run(const std::vector<std::string>& args, const std::map<std::string, std::string>& e) {
    Outcome o = support::run(TORV_CHATGPT_BIN, args, e, {"", scratch});
    expect_no_tokens(o);
    return o;
  }

  // Starts `connect`, waits for the URL in the opener's log or in the printed link, and
  // visits it as a browser would; returns the program's outcome and the URL.
  std::pair<Outcome, std::string> connect(const std::vector<std::string>& extra,
                                          const std::map<std::string, std::string>& e,
                                          bool from_log) {
    // The "work" profile keeps its files in store/profiles/work, which profile_dir names.
    std::vector<std::string> args{"--profile", "work", "connect"};
    args.insert(args.end(), extra.begin(), extra.end());
    Child child = support::start(TORV_CHATGPT_BIN, args, e, {"", scratch});
    // When from_log is set, the URL comes from the opener's argument log. Otherwise it comes from
    // the program's standard output file.
    std::string url = wait_for_url(from_log ? log_path() : child.out_path);
    if (url.empty()) {
      ::kill(child.pid, SIGTERM);
      ADD_FAILURE() << "no authorisation URL appeared";
    } else {
      // The authorize request answers with a redirect whose Location is the program's loopback
      // callback. Fetching that Location delivers the sign-in, and the program's page must answer
      // 200.
      fakes::RawAnswer authorize = fakes::get(url);
      fakes::RawAnswer page = fakes::get(authorize.header("Location").value_or(""));
      EXPECT_EQ(page.status, 200) << page.raw;
    }
    Outcome o = support::wait(child);
    expect_no_tokens(o);
    return {o, url};
  }

  // Returns the first authorisation URL written to `path` within ten seconds.
  std::string wait_for_url(const std::string& path) const {
    // The wait polls up to 1000 × 10 ms, which is ten seconds. A URL counts only once its line
    // ends with a newline, so a half-written line is never taken.
    const std::string start = fake.url("/oauth/authorize?");
    for (int i = 0; i < 1000; ++i) {
      std::string text = support::read_text(path);
      size_t at = text.find(start);
      size_t end = at == std::string::npos ? at : text.find('\n', at);
      if (end != std::string::npos) return text.substr(at, end - at);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
  }

  // Tokens are secrets: no output of the program may show one.
  static void expect_no_tokens(const Outcome& o) {
    for (const char* token : {"rt-", "at-", "eyJ"}) {
      EXPECT_EQ(o.out.find(token), std::string::npos) << o.out;
      EXPECT_EQ(o.err.find(token), std::string::npos) << o.err;
    }
  }

  std::string field(const std::string& file, const std::string& key) const {
    auto doc = json::parse(support::read_text(profile_dir + "/" + file));
    if (!doc || !(*doc)[key].is_string()) return "<none>";
    return (*doc)[key].get<std::string>();
  }

  // Only the permission bits are returned. A path that cannot be stat'ed gives 0.
  static unsigned mode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
  }

  fakes::FakeIssuer fake;
  std::string scratch, store, bin, profile_dir;
};

TEST_F(ConnectProcess, connect_then_status_refresh_disconnect_and_connect_again) {
  auto [first, url] = connect({}, env(), true);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.out, kHeading + "Opened your browser: " + url +
                           "\nWaiting for you to finish signing in\xE2\x80\xA6\n"
                           "\nConnected: Ann Example (ann@example.com)\n"
                           "\nYou're using your ChatGPT plan\n"
                           "TORV's AI requests will count toward your ChatGPT plan's usage. "
                           "Manage usage: https://chatgpt.com/settings/usage\n[Got it]\n");
  // The log holds exactly the URL and one newline, so the opener ran once with the URL as its only
  // argument.
  EXPECT_EQ(support::read_text(log_path()), url + "\n");  // the URL as the one argument
  EXPECT_EQ(fake.discovery_requests(), 1);
  EXPECT_EQ(fake.jwks_requests(), 1);
  EXPECT_EQ(fake.token_requests(), 1);
  // Credentials and host files must be readable only by their owner, and the profile folder must
  // be private to its owner.
  EXPECT_EQ(mode_of(profile_dir + "/credentials.json"), 0600u);
  EXPECT_EQ(mode_of(profile_dir + "/host.json"), 0600u);
  EXPECT_EQ(mode_of(profile_dir), 0700u);
  EXPECT_EQ(mode_of(store + "/host.json"), 0600u);
  for (const char* file : {"credentials.json", "host.json"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(field(file, "client_id"), fakes::kIssuedClientId);
    EXPECT_EQ(field(file, "subject"), "user-1");
    EXPECT_EQ(field(file, "email"), "ann@example.com");
  }
  EXPECT_EQ(field("credentials.json", "refresh_token"), "rt-1");
  // The credentials carry the same host id as the profile's host.json.
  EXPECT_EQ(field("credentials.json", "ext_agent_host_id"),
            field("host.json", "ext_agent_host_id"));

  Outcome status = run({"--profile", "work", "status"}, env());
  EXPECT_EQ(status.status, 0) << status.err;
  // The host id after "urn:uuid:" varies, so only the start of the status text is compared.
  EXPECT_EQ(status.out.rfind("Profile 'work': connected as ann@example.com (account user-1)\n"
                             "Client: app-issued-1   Host: urn:uuid:",
                             0),
            0u)
      << status.out;

  Outcome refresh = run({"--profile", "work", "refresh"}, env());
  EXPECT_EQ(refresh.status, 0) << refresh.err;
  EXPECT_EQ(refresh.out.rfind("Refreshed; access token valid for ", 0), 0u) << refresh.out;
  // The refresh rotates rt-1 into rt-2.
  EXPECT_EQ(field("credentials.json", "refresh_token"), "rt-2");

  Outcome disconnect = run({"--profile", "work", "disconnect"}, env());
  EXPECT_EQ(disconnect.status, 0) << disconnect.err;
  EXPECT_EQ(
      disconnect.out,
      "Disconnected. OpenAI confirmed the session was revoked and local tokens were deleted.\n");
  // Disconnect revokes the current refresh token, rt-2, under the issued client id.
  EXPECT_EQ(fake.revocation_bodies().at(0),
            "token=rt-2&token_type_hint=refresh_token&client_id=app-issued-1");
  EXPECT_FALSE(sys::exists(profile_dir + "/credentials.json"));

  ::unlink(log_path().c_str());
  auto [second, second_url] = connect({}, env(), true);
  ASSERT_EQ(second.status, 0) << second.err;
  // The second connect reuses the registered client and hints the saved email, with no
  // id_token_hint. It ends with the short plan line rather than the first welcome.
  EXPECT_NE(second_url.find("?client_id=app-issued-1&login_hint=ann%40example.com&"),
            std::string::npos);
  EXPECT_EQ(second_url.find("id_token_hint"), std::string::npos);
  EXPECT_NE(fake.token_bodies().back().find("&client_id=app-issued-1&"), std::string::npos);
  const std::string ending =
      "\nConnected: Ann Example (ann@example.com)\n"
      "Using ChatGPT plan. Manage usage: https://chatgpt.com/settings/usage\n";
  ASSERT_GE(second.out.size(), ending.size());
  EXPECT_EQ(second.out.substr(second.out.size() - ending.size()), ending);
  EXPECT_EQ(field("host.json", "subject"), "user-1");
  EXPECT_EQ(field("credentials.json", "client_id"), fakes::kIssuedClientId);
}

// In all three cases the program prints the link instead. opener_runs says whether the stub's log
// should exist afterwards.
TEST_F(ConnectProcess, printed_link_when_the_opener_fails_is_missing_or_not_wanted) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    std::map<std::string, std::string> env;
    bool opener_runs;
  } cases[] = {
      {"opener exits 1", {}, env("1"), true},
      {"no opener on PATH",
       {},
       [&] {
         auto e = env();
         // PATH names a folder that does not exist, so no opener can be found.
         e["PATH"] = scratch + "/nothing-here";
         return e;
       }(),
       false},
      {"--no-browser", {"--no-browser"}, env(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(log_path().c_str());
    auto [o, url] = connect(c.extra, c.env, false);
    EXPECT_EQ(o.status, 0) << o.err;
    // The printed link is followed by blank lines and then the connected line.
    EXPECT_EQ(
        o.out.rfind(kHeading + "Open this link in your browser:\n" + url + "\n\n\nConnected: ", 0),
        0u)
        << o.out;
    EXPECT_EQ(sys::exists(log_path()), c.opener_runs);
  }
}

TEST_F(ConnectProcess, failed_connect_shows_the_text_and_the_hint) {
  // With AccessDenied, the callback page answers 400 with the reason. The program exits with 1 and
  // a hint, keeps the profile's host.json and writes no credentials.
  fake.set_authorize_mode(fakes::AuthorizeMode::AccessDenied);
  Child child =
      support::start(TORV_CHATGPT_BIN, {"--profile", "work", "connect"}, env(), {"", scratch});
  std::string url = wait_for_url(log_path());
  ASSERT_FALSE(url.empty());
  fakes::RawAnswer page = fakes::get(fakes::get(url).header("Location").value_or(""));
  EXPECT_EQ(page.status, 400);
  EXPECT_NE(page.body.find("<p>Sign-in was cancelled.</p>"), std::string::npos);
  Outcome o = support::wait(child);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err,
            "error: Sign-in was cancelled.\nIf OpenAI's page showed an error (for example a "
            "workspace error), choose your personal workspace, or run `torv-chatgpt --profile work "
            "disconnect --forget` and connect again.\n");
  EXPECT_TRUE(sys::exists(profile_dir + "/host.json"));
  EXPECT_FALSE(sys::exists(profile_dir + "/credentials.json"));
}

// Returns the raw value of `key` in the query of `url`, or "".
std::string query_value(const std::string& url, const std::string& key) {
  // A match must follow "&" or "?", so a key that ends another key's name is not taken. Example:
  // for "/cb?code=1&state=ab" and "state", at is 10, start is 10 + 5 + 2 = 17, and the result is
  // "ab", taken up to the end because no "&" follows.
  size_t at = url.find("&" + key + "=");
  if (at == std::string::npos) at = url.find("?" + key + "=");
  if (at == std::string::npos) return "";
  size_t start = at + key.size() + 2;
  return url.substr(start, url.find('&', start) - start);
}

TEST_F(ConnectProcess, issuer_texts_reach_a_terminal_without_their_controls) {
  // kR is the UTF-8 form of U+FFFD, the replacement character.
  const std::string kR = "\xEF\xBF\xBD";
  const std::vector<std::string> args{"--profile", "work", "connect", "--no-browser"};
  // Waits for the printed link, visits it at the issuer and returns where it sends back to.
  auto callback_of = [&](fakes::FakeTerminal& terminal) {
    std::string url = terminal.read_line_starting(fake.url("/oauth/authorize?"));
    EXPECT_FALSE(url.empty()) << terminal.shown();
    return fakes::get(url).header("Location").value_or("");
  };

  // The ID token's name and email.
  fake.set_account("user-1", "eve@example.org\x1b]0;PWNED\x07", "Eve\xE2\x80\xAE\x1b[31m");
  {
    fakes::FakeTerminal terminal(TORV_CHATGPT_BIN, args, env());
    EXPECT_EQ(fakes::get(callback_of(terminal)).status, 200);
    EXPECT_EQ(terminal.wait(), 0);
    EXPECT_NE(terminal.shown().find("Connected: Eve" + kR + kR + "[31m (eve@example.org" + kR +
                                    "]0;PWNED" + kR + ")\r\n"),
              std::string::npos)
        << terminal.shown();
    EXPECT_EQ(terminal.shown().find('\x1b'), std::string::npos);
  }
  EXPECT_EQ(field("credentials.json", "email"), "eve@example.org\x1b]0;PWNED\x07");

  // A refresh error code.
  fake.push_token_answer({400, R"({"error":"odd\u001b[31m"})"});
  {
    fakes::FakeTerminal terminal(TORV_CHATGPT_BIN, {"--profile", "work", "refresh"}, env());
    EXPECT_EQ(terminal.wait(), 1);
    EXPECT_NE(
        terminal.shown().find("error: Unexpected response: refresh failed (400 Bad Request): odd" +
                              kR + "[31m"),
        std::string::npos)
        << terminal.shown();
  }

  // The callback's error description.
  {
    fakes::FakeTerminal terminal(TORV_CHATGPT_BIN, args, env());
    // The loopback URL is split into port and target, and its state is reused so the forged
    // callback is accepted. In the description, %1B, %5D and %07 decode to ESC, "]" and BEL, shown
    // as kR, "]0" and kR around "news".
    fakes::LoopbackUrl back = fakes::split_loopback_url(callback_of(terminal));
    std::string state = query_value(back.target, "state");
    fakes::RawAnswer page = fakes::exchange(
        back.port, {fakes::get_request("/auth/callback?state=" + state +
                                       "&error=server_error&error_description=bad%1B%5D0%07news")});
    EXPECT_EQ(page.status, 400);
    EXPECT_EQ(terminal.wait(), 1);
    EXPECT_NE(terminal.shown().find("error: Sign-in failed: server_error bad" + kR + "]0" + kR +
                                    "news\r\nIf OpenAI's page"),
              std::string::npos)
        << terminal.shown();
    EXPECT_EQ(terminal.shown().find('\x1b'), std::string::npos);
  }
}

}  // namespace
}  // namespace torv
