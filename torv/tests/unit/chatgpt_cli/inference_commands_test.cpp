// The models and ask commands in process, against the fake model API and fake issuer
// with a fake clock: word rules, printed bytes, the packet sent and the retry waits.

#include "torv-llm/cli/inference_commands.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/json/reader.h"
#include "support/scoped_env.h"
#include "unit/chatgpt/api/api_fixture.h"

namespace torv::chatgpt::cli {
namespace {

using Args = std::vector<std::string>;

// Message words are what remains after the options are removed. "--model" and "--profile" consume
// the next argument as their value, while "--no-drel", "--" and any other word starting with "--"
// are dropped. A lone "-" and empty strings stay as words. Only the first "--model" counts, and
// when it is last it has no value.
TEST(ask_words, word_rules) {
  struct Case {
    const char* name;
    Args args;
    std::vector<std::string> words;
    std::optional<std::string> model;
  };
  const Case cases[] = {
      {"model, slug, no-drel, two words",
       {"--model", "m-1", "--no-drel", "hello", "there"},
       {"hello", "there"},
       "m-1"},
      {"double dash dropped", {"--", "word"}, {"word"}, std::nullopt},
      {"single dash and empty kept", {"-", "word", ""}, {"-", "word", ""}, std::nullopt},
      {"profile value skipped", {"--profile", "work", "hi"}, {"hi"}, std::nullopt},
      {"model last has no value", {"hi", "--model"}, {"hi"}, std::nullopt},
      {"first model decides even when last", {"a", "--model"}, {"a"}, std::nullopt},
      {"empty model value", {"--model", "", "hi"}, {"hi"}, ""},
      {"first of two models", {"--model", "x", "--model", "y", "hi"}, {"hi"}, "x"},
      {"other options dropped", {"--verbose", "--x=1", "hi"}, {"hi"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ask_message_words(c.args), c.words);
    EXPECT_EQ(find_model_arg(c.args), c.model);
  }
  EXPECT_EQ(find_model_arg({"--model", "--model", "z"}), "--model");
}

// DREL_HOME points at the data in the source tree, and the cache goes under the fixture's
// directory, so runs never touch a user's own files.
class InferenceCommands : public testing_api::ApiFixture {
 protected:
  void SetUp() override {
    ApiFixture::SetUp();
    env.set("DREL_HOME", std::string(TORV_SOURCE_ROOT) + "/torv");
    env.set("DREL_CACHE_DIR", dir + "/cache");
  }

  // Clears both streams before each call, so several runs in one test can each be checked on their
  // own.
  Status run(Status (*command)(const CommandContext&, const Runtime&), const Args& args) {
    out.str("");
    err.str("");
    CommandContext context{config, args, out, err};
    return command(context, runtime);
  }

  support::ScopedEnv env;
  std::ostringstream out, err;
};

// Short slugs are padded to a fixed column before the display name. A slug longer than that column
// is followed by a single space.
TEST_F(InferenceCommands, models_pads_the_slug) {
  seed();
  api.set_models(fakes::plain_answer(
      200,
      R"({"models":[{"slug":"gpt-test","display_name":"GPT Test","visibility":"list"},)"
      R"({"slug":"a-very-long-model-slug-beyond-thirty","display_name":"Long","visibility":"list"}]})"));
  ASSERT_TRUE(run(run_models, {}));
  EXPECT_EQ(out.str(),
            "gpt-test                       GPT Test\n"
            "a-very-long-model-slug-beyond-thirty Long\n");
  EXPECT_EQ(err.str(), "");
}

TEST_F(InferenceCommands, models_on_an_empty_list_prints_nothing) {
  seed();
  api.set_models(fakes::plain_answer(200, R"({"models":[]})"));
  ASSERT_TRUE(run(run_models, {}));
  EXPECT_EQ(out.str(), "");
}

// seed(-5) stores a token that has already expired, so one refresh comes first. The pushed 503
// fails the first responses call, and one 1000 ms sleep on the fake clock precedes the retry. Both
// calls carry the refreshed token, and with no --model the model list is fetched once to take its
// first entry.
TEST_F(InferenceCommands, ask_refreshes_retries_and_prints_the_answer) {
  seed(-5);  // expired: refreshed once before the first request
  api.push_responses(fakes::plain_answer(503, ""));
  Status done = run(run_ask, {"wat", "r", "u", "doin", "tmrw"});
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(out.str(), "Hello, world\n");
  EXPECT_EQ(err.str(),
            "DREL: what r u doin tomorrow\n\n— gpt-test via ChatGPT · Using ChatGPT plan · "
            "Manage usage: https://chatgpt.com/settings/usage\n");
  EXPECT_EQ(issuer.token_requests(), 1);
  EXPECT_EQ(clock.sleeps(), std::vector<std::int64_t>{1000});
  EXPECT_EQ(api.models_requests(), 1);  // no --model: the first listed one
  EXPECT_EQ(bearers("/v1/responses"), (std::vector<std::string>{"Bearer at-1", "Bearer at-1"}));

  // The last request carries the instructions and an input packet. The packet is a fixed heading
  // followed by a JSON document holding both the raw and the normalised message.
  json::Value body = json::parse(api.requests().back().body).value();
  EXPECT_EQ(body["model"], "gpt-test");
  EXPECT_EQ(body["instructions"].get<std::string>().size(), 231u);
  const std::string packet = body["input"][0]["content"].get<std::string>();
  const std::string heading = "TORV input packet:\n";
  ASSERT_EQ(packet.compare(0, heading.size(), heading), 0);
  json::Value document = json::parse(packet.substr(heading.size())).value();
  EXPECT_EQ(document["original_input"], "wat r u doin tmrw");
  EXPECT_EQ(document["normalised_input"], "what r u doin tomorrow");
}

// With --no-drel, "-" stays a word and "--" is dropped, so the sent input is "- there" and stderr
// has no DREL line. Because --model is given, the model list is never fetched.
TEST_F(InferenceCommands, ask_without_drel_sends_the_bare_message) {
  seed();
  ASSERT_TRUE(run(run_ask, {"--model", "m-1", "--no-drel", "-", "there", "--"}));
  EXPECT_EQ(err.str(),
            "\n— gpt-test via ChatGPT · Using ChatGPT plan · Manage usage: "
            "https://chatgpt.com/settings/usage\n");
  EXPECT_EQ(
      api.requests().back().body,
      R"({"input":[{"content":"- there","role":"user","type":"message"}],"model":"m-1","store":false,"stream":true})");
  EXPECT_EQ(api.models_requests(), 0);
}

// Usage failures happen before any request: no words at all, only options, or words that carry no
// message.
TEST_F(InferenceCommands, ask_failures) {
  seed();
  const std::string usage = "usage: torv-chatgpt ask [--model SLUG] [--no-drel] <message>";
  for (const Args& args : {Args{"--no-drel"}, Args{" \t", "\xE2\x80\x83"}, Args{}}) {
    Status s = run(run_ask, args);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), usage);
  }
  EXPECT_EQ(api.requests().size(), 0u);

  // A 429 maps to the usage-limit text, with the id from x-request-id and a button line. A 403
  // maps to the restricted-access text, and nothing reaches stdout.
  api.push_responses(fakes::plain_answer(429, "{}", {{"x-request-id", "r-5"}}));
  Status limited = run(run_ask, {"--no-drel", "--model", "m", "hi"});
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error(),
            "ChatGPT plan usage limit reached. Manage usage: "
            "https://chatgpt.com/settings/usage (request r-5)\n[Manage usage]");
  EXPECT_EQ(out.str(), "");

  api.push_responses(fakes::plain_answer(403, "{}"));
  Status denied = run(run_ask, {"--no-drel", "--model", "m", "hi"});
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error(), "This ChatGPT account can't be used here: access is restricted (403)");
}

// A DREL_HOME without data fails with the vocabulary file's system error passed through unchanged.
TEST_F(InferenceCommands, ask_passes_data_errors_on) {
  seed();
  env.set("DREL_HOME", dir + "/nowhere");
  Status missing = run(run_ask, {"hi"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "vocab.tsv: No such file or directory");

  env.set("DREL_HOME", std::string(TORV_SOURCE_ROOT) + "/torv");
  config.store.profile = "broken";
  // The profile file is looked up in the checkout's data: only read, never written.
  Status fine = run(run_ask, {"--model", "m", "hi"});
  ASSERT_TRUE(fine) << fine.error();
  // rfind starting at position 0 only matches at the start, so this checks that stderr begins with
  // the DREL line.
  EXPECT_EQ(err.str().rfind("DREL: hi\n", 0), 0u);
}

}  // namespace
}  // namespace torv::chatgpt::cli
