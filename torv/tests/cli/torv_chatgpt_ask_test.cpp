// Runs `torv-chatgpt models` and `ask` as processes against the fake model API and the
// fake issuer, from seeded credentials in a temporary store. The retry waits of `ask` are
// checked in process with a fake clock; these runs are never made to wait.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "common/sys/fs.h"
#include "common/sys/process.h"
#include "support/process.h"
#include "support/seeded_credentials.h"
#include "support/temp_dir.h"
#include "tests/fakes/fake_issuer.h"
#include "tests/fakes/fake_model_api.h"
#include "tests/fakes/fake_terminal.h"

namespace torv {
namespace {

using support::Outcome;

// This footer goes to standard error after every answer and names the model used, here the fake's
// gpt-test.
const std::string kFooter =
    "\n— gpt-test via ChatGPT · Using ChatGPT plan · Manage usage: "
    "https://chatgpt.com/settings/usage\n";

// Each test gets a fresh store and cache, a fake issuer and a fake model API. env() points the
// program at all of them.
class AskProcess : public ::testing::Test {
 protected:
  torv::support::TempDir temp_{"torv-ask"};

  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    scratch = temp_.path();
    store = scratch + "/store";
    ASSERT_TRUE(sys::make_dirs(store));
    ASSERT_TRUE(sys::make_dirs(scratch + "/cache"));
  }

  std::map<std::string, std::string> env() const {
    return {{"HOME", scratch},
            {"TORV_CHATGPT_DIR", store},
            {"TORV_CHATGPT_ISSUER", issuer.issuer()},
            {"TORV_CHATGPT_API_BASE", api.base()},
            {"DREL_CACHE_DIR", scratch + "/cache"}};
  }

  // Runs the program from the scratch folder, so the data can only be found from the
  // program's own place.
  Outcome run(const std::vector<std::string>& args, const std::string& program = TORV_CHATGPT_BIN) {
    Outcome o = support::run(program, args, env(), {scratch, scratch});
    // Only the fake's access and refresh token prefixes are checked here.
    for (const char* token : {"at-", "rt-"}) {
      EXPECT_EQ(o.out.find(token), std::string::npos) << o.out;
      EXPECT_EQ(o.err.find(token), std::string::npos) << o.err;
    }
    return o;
  }

  // Stores plan-enabled credentials whose access token has `left` seconds to live.
  void seed(std::int64_t left) {
    ASSERT_TRUE(support::write_seeded_credentials(
        store + "/credentials.json", issuer.issuer(),
        {"openid", "offline_access", "chatgpt.tokens.use.direct"}, left));
  }

  fakes::FakeIssuer issuer;
  fakes::FakeModelApi api;
  std::string scratch, store;
};

TEST_F(AskProcess, ask_refreshes_an_expired_token_and_prints_the_streamed_answer) {
  // The seeded token expired 60 seconds ago, so the run makes one token request and sends at-1. It
  // first looks up a model, then posts the message, whose normalised form appears on standard
  // error after "DREL: ".
  seed(-60);
  Outcome o = run({"ask", "wat", "r", "u", "doin", "tmrw"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Hello, world\n");
  EXPECT_EQ(o.err, "DREL: what r u doin tomorrow\n" + kFooter);
  EXPECT_EQ(issuer.token_requests(), 1);
  auto requests = api.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/v1/models");
  EXPECT_EQ(requests[1].path, "/v1/responses");
  EXPECT_EQ(requests[1].headers.at("authorization"), "Bearer at-1");
  json::Value body = json::parse(requests[1].body).value();
  EXPECT_EQ(body["model"], "gpt-test");
  // rfind with position 0 checks that the message content begins with the input packet.
  EXPECT_EQ(body["input"][0]["content"].get<std::string>().rfind("TORV input packet:\n{\n", 0), 0u);
}

TEST_F(AskProcess, ask_without_drel_and_the_word_rules) {
  seed(3600);
  // "--" ends the options, so "-" is part of the message, and the two words are joined into "-
  // hi". Naming the model with --model means no model lookup is made.
  Outcome o = run({"--profile", "default", "ask", "--model", "m-1", "--no-drel", "--", "-", "hi"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Hello, world\n");
  EXPECT_EQ(o.err, kFooter);
  EXPECT_EQ(
      api.requests().back().body,
      R"({"input":[{"content":"- hi","role":"user","type":"message"}],"model":"m-1","store":false,"stream":true})");
  EXPECT_EQ(api.models_requests(), 0);
}

TEST_F(AskProcess, ask_failures) {
  seed(3600);
  // A message made only of a space is a usage error.
  Outcome usage = run({"ask", "--no-drel", " "});
  EXPECT_EQ(usage.status, 1);
  EXPECT_EQ(usage.err, "error: usage: torv-chatgpt ask [--model SLUG] [--no-drel] <message>\n");

  api.push_responses(fakes::plain_answer(429, R"({"error":{"code":"x"}})"));
  Outcome limited = run({"ask", "--no-drel", "--model", "m", "hi"});
  EXPECT_EQ(limited.status, 1);
  EXPECT_EQ(limited.out, "");
  EXPECT_EQ(limited.err,
            "error: ChatGPT plan usage limit reached. Manage usage: "
            "https://chatgpt.com/settings/usage\n[Manage usage]\n");

  // A program away from any data and no DREL_HOME: nothing to normalise with.
  const std::string lone = scratch + "/lone/torv-chatgpt";
  ASSERT_TRUE(sys::make_dirs(scratch + "/lone"));
  // The copied program has no data beside it and the environment has no DREL_HOME, so ask without
  // --no-drel has nothing to normalise with.
  std::filesystem::copy_file(TORV_CHATGPT_BIN, lone);
  std::filesystem::permissions(lone, std::filesystem::perms::owner_all);
  Outcome lost = run({"ask", "hi"}, lone);
  EXPECT_EQ(lost.status, 1);
  EXPECT_EQ(lost.err, "error: DREL data not found; set DREL_HOME or use --no-drel\n");
  // The single responses request is the rate-limited run's, so neither the usage error nor the
  // lone run reached the API.
  EXPECT_EQ(api.responses_requests(), 1);
}

TEST_F(AskProcess, control_sequences_are_scrubbed_only_on_a_terminal) {
  seed(3600);
  // The delta holds ESC, U+009B, a tab and U+202E. Redirected output keeps them as their UTF-8
  // bytes. On a terminal each of them except the tab becomes the replacement character, so "[2J"
  // stays visible but no ESC does.
  api.set_responses(fakes::event_stream(
      {R"({"type":"response.output_text.delta","delta":"a\u001b[2Jb\u009bc\td\u202ee"})",
       R"({"type":"response.completed"})"}));
  Outcome redirected = run({"ask", "--no-drel", "--model", "m", "hi"});
  EXPECT_EQ(redirected.out,
            "a\x1b[2Jb\xC2\x9B"
            "c\td\xE2\x80\xAE"
            "e\n");

  fakes::FakeTerminal terminal(TORV_CHATGPT_BIN, {"ask", "--no-drel", "--model", "m", "hi"}, env(),
                               scratch);
  EXPECT_EQ(terminal.wait(), 0);
  const std::string& shown = terminal.shown();
  EXPECT_NE(shown.find("a\xEF\xBF\xBD[2Jb\xEF\xBF\xBD"
                       "c\td\xEF\xBF\xBD"
                       "e"),
            std::string::npos)
      << shown;
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
  EXPECT_NE(shown.find("m via ChatGPT"), std::string::npos) << shown;
}

TEST_F(AskProcess, models_lists_the_accounts_models) {
  seed(3600);
  // Only entries whose visibility is "list" are printed, the slug padded to a fixed column. A
  // model without display_name shows its slug twice.
  api.set_models(fakes::plain_answer(
      200,
      R"({"models":[{"slug":"gpt-test","display_name":"GPT Test","visibility":"list"},{"slug":"hidden","visibility":"x"},{"slug":"o","visibility":"list"}]})"));
  Outcome o = run({"models"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "gpt-test                       GPT Test\no                              o\n");
  EXPECT_EQ(o.err, "");

  // A body with a data array and no models list gives empty output and status 0.
  api.set_models(fakes::plain_answer(200, R"({"data":[]})"));
  Outcome empty = run({"models"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "");

  seed(3600);
  // Removing the file after seeding leaves the store without credentials.
  std::filesystem::remove(store + "/credentials.json");
  Outcome signed_out = run({"models"});
  EXPECT_EQ(signed_out.status, 1);
  EXPECT_EQ(
      signed_out.err,
      "error: Not connected: no ChatGPT connection on this device. Sign in with `torv connect`.\n");
}

}  // namespace
}  // namespace torv
