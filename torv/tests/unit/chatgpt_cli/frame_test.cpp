/*
 * Checks the command-line frame of torv-chatgpt in process, with no network: how a profile name is
 * chosen from the arguments and the environment, and how profile options are stripped before
 * dispatch. It also covers the UTF-8 check on arguments, the usage errors dispatch returns, and
 * the rounding of the token validity text. StatusTest saves credentials or a host record into a
 * temporary store, then runs the status command with a fixed clock and compares its printed lines
 * exactly.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/sys/fs.h"
#include "support/temp_dir.h"
#include "torv-llm/chatgpt/store/store.h"
#include "torv-llm/cli/args.h"
#include "torv-llm/cli/run.h"
#include "torv-llm/cli/status_commands.h"

namespace torv::chatgpt::cli {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// The first "--profile" that has a following argument wins, whatever that argument looks like. A
// trailing "--profile" with no value falls back to the variable, then to "default". Empty strings
// count as chosen names, and only the exact word matches.
TEST(chatgpt_frame, profile_name_selection) {
  struct Case {
    const char* name;
    Args args;
    std::optional<std::string> env;
    std::string want;
  } cases[] = {
      {"value after the option", {"--profile", "work", "status"}, "env", "work"},
      {"option last: the variable", {"status", "--profile"}, "env", "env"},
      {"option last, no variable", {"status", "--profile"}, std::nullopt, "default"},
      {"empty variable kept", {"status"}, "", ""},
      {"empty value kept", {"--profile", "", "status"}, "env", ""},
      {"value may look like an option",
       {"--profile", "--forget", "status"},
       std::nullopt,
       "--forget"},
      {"first pair decides", {"--profile", "a", "--profile", "b", "status"}, std::nullopt, "a"},
      {"no match for a prefix", {"--profile=work", "status"}, std::nullopt, "default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(select_profile_name(c.args, c.env), c.want);
  }
}

TEST(chatgpt_frame, profile_options_removed_everywhere) {
  EXPECT_EQ(remove_profile_options({"--profile", "a", "status", "--profile", "b", "x"}),
            (Args{"status", "x"}));
  EXPECT_EQ(remove_profile_options({"status", "--profile"}), (Args{"status"}));
  // The second "--profile" is the first one's value and goes with it.
  EXPECT_EQ(remove_profile_options({"--profile", "--profile", "status"}), (Args{"status"}));
  // Matching is exact: a value attached with '=' or a different case does not count as the flag.
  EXPECT_TRUE(has_flag({"x", "--forget", "y"}, "--forget"));
  EXPECT_FALSE(has_flag({"--forget=yes", "--Forget"}, "--forget"));
}

// Arguments are numbered from 1 in the message, so the second element is reported as argument 2.
TEST(chatgpt_frame, arguments_must_be_utf8) {
  EXPECT_TRUE(check_arguments({"status", "caf\xC3\xA9"}));
  auto bad = check_arguments({"status", "\xC3("});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "argument 2 is not valid UTF-8");
}

// Empty, wrongly cased and unknown names all return the general usage text. "ask" with no
// arguments returns its own usage line instead, and stdout stays empty in every case.
TEST(chatgpt_frame, dispatch_of_unknown_and_later_commands) {
  ClientConfig config;
  Args none;
  std::ostringstream out, err;
  CommandContext context{config, none, out, err};
  for (const char* command : {"", "Status", "analyse", "profiles"}) {
    auto got = dispatch(command, context);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), kUsage);
  }
  auto later = dispatch("ask", context);
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error(), "usage: torv-chatgpt ask [--model SLUG] [--no-drel] <message>");
  EXPECT_EQ(out.str(), "");
}

// Minutes are truncated, so 59 s gives 0 min and 119 s gives 1 min. An expiry at or before now is
// expired. The extreme inputs show the difference is taken without overflow: INT64_MAX seconds
// divided by 60 gives 153722867280912930 whole minutes.
TEST(chatgpt_frame, token_validity_rounds_toward_zero_and_never_overflows) {
  const std::uint64_t now = 1700000000;
  EXPECT_EQ(token_validity(now + 59, now), "valid for 0 min");
  EXPECT_EQ(token_validity(now + 119, now), "valid for 1 min");
  EXPECT_EQ(token_validity(now, now), "expired (will refresh on next use)");
  EXPECT_EQ(token_validity(std::numeric_limits<std::int64_t>::min(), now),
            "expired (will refresh on next use)");
  EXPECT_EQ(token_validity(std::numeric_limits<std::int64_t>::max(), 0),
            "valid for 153722867280912930 min");
  EXPECT_EQ(token_validity(5, std::numeric_limits<std::uint64_t>::max()),
            "expired (will refresh on next use)");
}

// A store root under the temporary folder, removed afterwards.
class StatusTest : public ::testing::Test {
 protected:
  torv::support::TempDir temp_{"torv-frame"};

  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    root_ = temp_.path();
  }

  // Opens a store handle for the profile under root_, runs run_status with the clock fixed at now,
  // and returns stdout. On failure it appends "error: " and the message, so one string comparison
  // covers both outcomes.
  std::string status_of(const std::string& profile, std::uint64_t now) {
    auto store = make_store_handle(root_, profile);
    EXPECT_TRUE(store);
    ClientConfig config = make_client_config("i", "a", *store);
    Args none;
    std::ostringstream out, err;
    CommandContext context{config, none, out, err, [now] { return now; }};
    Status got = run_status(context);
    EXPECT_EQ(err.str(), "");
    return got ? out.str() : out.str() + "error: " + got.error();
  }

  std::string root_;
};

// An expiry of 1059 read at 1000 leaves 59 s, shown as 0 min, and the plan scope turns on the plan
// line. The second save drops the email, shown as '?', and keeps only "openid", which reports the
// plan as not enabled. Read at 1059, expiry equals now and counts as expired.
TEST_F(StatusTest, connected_profile_prints_four_lines_and_storage) {
  Credentials c;
  c.email = "ann@example.com";
  c.subject = "user-1";
  c.client_id = "client-9";
  c.ext_agent_host_id = "urn:uuid:host";
  c.scopes = {"openid", "chatgpt.tokens.use.direct"};
  c.expires_at = 1000 + 59;
  std::string dir = root_ + "/profiles/work";
  ASSERT_TRUE(save_credentials(dir, c));
  EXPECT_EQ(status_of("work", 1000),
            "Profile 'work': connected as ann@example.com (account user-1)\n"
            "Client: client-9   Host: urn:uuid:host\n"
            "Access token: valid for 0 min\n"
            "Using ChatGPT plan. Manage usage: " +
                std::string(USAGE_PAGE_URL) +
                "\n"
                "Storage: " +
                dir + "\n");

  c.email.reset();
  c.scopes = {"openid"};
  ASSERT_TRUE(save_credentials(dir, c));
  EXPECT_EQ(status_of("work", 1059),
            "Profile 'work': connected as ? (account user-1)\n"
            "Client: client-9   Host: urn:uuid:host\n"
            "Access token: expired (will refresh on next use)\n"
            "ChatGPT plan usage: not enabled (`connect --enable-plan`)\n"
            "Storage: " +
                dir + "\n");
}

// A host record at the root with no profile credentials gives the not-connected line plus the
// reuse hint. The storage path shown is the root itself.
TEST_F(StatusTest, registration_kept_hint) {
  ASSERT_TRUE(
      save_host(root_, HostRecord{"urn:uuid:h", "client-1", std::nullopt, std::nullopt, false}));
  EXPECT_EQ(status_of("default", 0),
            "Profile 'default': not connected. (registration kept; `connect` will reuse it)\n"
            "Storage: " +
                root_ + "\n");
}

}  // namespace
}  // namespace torv::chatgpt::cli
