// `connect` in one process against the fake issuer and a fake browser: the lines the
// user reads for each outcome, and the failure text with its hint.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/temp_dir.h"
#include "tests/fakes/fake_browser.h"
#include "tests/fakes/fake_issuer.h"
#include "tests/fakes/paced_clock.h"
#include "torv-llm/cli/account_commands.h"

namespace torv::chatgpt::cli {
namespace {

// Every run, successful or failed, must start with exactly these lines, and connect() checks that
// prefix before looking at anything else.
const std::string kHeading =
    "Continue with ChatGPT   (TORV profile: work)\n"
    "TORV will ask ChatGPT for your name, email and permission to use your ChatGPT plan.\n"
    "Your password goes only to OpenAI's page in your browser. Tokens stay on this computer.\n\n";

// Each test gets a fresh temporary store root, a fake issuer, a fake browser and a paced clock.
// SetUp wires them into the client config and the sign-in seams before any connect runs.
class ConnectCommand : public ::testing::Test {
 protected:
  torv::support::TempDir temp_{"torv-connect"};

  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    root = temp_.path();
    config = make_client_config(fake.issuer(), std::string(DEFAULT_API_BASE),
                                StoreHandle{root, root + "/profiles/work", "work"});
    // A port of 0 asks the system for a free callback port, so tests never compete for a fixed
    // one.
    config.callback_port = 0;
    seams.runtime.clock = &clock;
    seams.opener = browser.opener();
  }

  // Runs `connect` with `args`; returns stdout after the browser lines, or the failure.
  std::string connect(const std::vector<std::string>& args, bool want_ok = true) {
    std::ostringstream out, err;
    CommandContext context{config, args, out, err};
    Status status = run_connect(context, seams);
    // Called before any output is examined, so the browser's side of the sign-in has ended first.
    browser.join();
    EXPECT_EQ(status.has_value(), want_ok) << (status ? "" : status.error());
    EXPECT_EQ(err.str(), "");
    std::string text = out.str();
    EXPECT_EQ(text.substr(0, kHeading.size()), kHeading);
    if (!status) return status.error();
    // 14 is the byte length of the searched marker: ten letters, three escaped bytes and the
    // newline. The returned text therefore starts just after it.
    size_t waiting = text.find("signing in\xE2\x80\xA6\n");
    return waiting == std::string::npos ? text : text.substr(waiting + 14);
  }

  fakes::FakeIssuer fake;
  fakes::FakeBrowser browser;
  fakes::PacedClock clock;
  SignInSeams seams;
  std::string root;
  ClientConfig config = make_client_config("", "", {});
};

// Two connects on the same profile. The first shows the plan notice with its button line, and the
// second gives the one-line form. Only the second sign-in url asks for consent, and the first has
// no prompt parameter at all.
TEST_F(ConnectCommand, welcome_once_then_plan_line) {
  EXPECT_EQ(connect({}),
            "\nConnected: Ann Example (ann@example.com)\n"
            "\nYou're using your ChatGPT plan\n"
            "TORV's AI requests will count toward your ChatGPT plan's usage. Manage usage: "
            "https://chatgpt.com/settings/usage\n"
            "[Got it]\n");
  EXPECT_EQ(connect({"--enable-plan"}),
            "\nConnected: Ann Example (ann@example.com)\n"
            "Using ChatGPT plan. Manage usage: https://chatgpt.com/settings/usage\n");
  EXPECT_NE(browser.urls().back().find("&prompt=consent"), std::string::npos);
  EXPECT_EQ(browser.urls().front().find("prompt="), std::string::npos);
}

// With no name, no email and a scope lacking plan use, the account line falls back to placeholders
// and the plan line explains how to enable it later.
TEST_F(ConnectCommand, without_plan_scope_name_or_email) {
  fake.set_account("user-9", std::nullopt, std::nullopt);
  fake.set_token_scope("openid email");
  EXPECT_EQ(connect({}),
            "\nConnected: ChatGPT account (no email shared)\n"
            "Signed in, but ChatGPT plan usage was not allowed, so TORV can't use your plan for "
            "AI.\n"
            "To enable it later: torv-chatgpt connect --enable-plan\n");
}

TEST_F(ConnectCommand, failure_carries_the_hint) {
  fake.set_authorize_mode(fakes::AuthorizeMode::AccessDenied);
  EXPECT_EQ(connect({}, false),
            "Sign-in was cancelled.\nIf OpenAI's page showed an error (for example a workspace "
            "error), choose your personal workspace, or run `torv-chatgpt --profile work "
            "disconnect --forget` and connect again.");
}

}  // namespace
}  // namespace torv::chatgpt::cli
