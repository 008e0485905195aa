// The authorisation URL (pairs, order, encoding), its display form, and the hand-off to
// the browser: the lines the user reads, and the platform opener as a real child process.

#include "torv-llm/chatgpt/signin/authorize.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/temp_dir.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/paced_clock.h"
#include "tests/support/files.h"
#include "torv-llm/chatgpt/signin/browser.h"

namespace torv::chatgpt {
namespace {

// Every URL below carries this host id; kCommonPairs expects it percent-encoded, with each ':'
// turned into %3A.
constexpr const char* kHostId = "urn:uuid:0f0e0d0c-0b0a-4908-8706-050403020100";

// State "st", nonce "no" and challenge "ch" are fixed, so only the host record and enable_plan
// differ between the expected URLs.
std::string url_for(const HostRecord& host, bool enable_plan = false) {
  return build_authorization_url({"https://auth.example/oauth/authorize", &host, "TORV",
                                  "http://127.0.0.1:1455/auth/callback", "st", "no", "ch",
                                  enable_plan});
}

// These pairs follow the client part of every expected URL, in the order build_authorization_url
// emits them; spaces inside the scope become %20, never '+'.
const std::string kCommonPairs =
    "&ext_agent_host_id=urn%3Auuid%3A0f0e0d0c-0b0a-4908-8706-050403020100&response_type=code"
    "&redirect_uri=http%3A%2F%2F127.0.0.1%3A1455%2Fauth%2Fcallback"
    "&scope=openid%20profile%20email%20offline_access%20resource.invoke%20chatgpt.tokens.use."
    "direct&resource=https%3A%2F%2Fapi.openai.com%2Fv1&state=st&nonce=no&code_challenge=ch"
    "&code_challenge_method=S256";

TEST(authorization_url, pairs_by_registration) {
  const std::string base = "https://auth.example/oauth/authorize?";
  // Without a client id the URL asks for dynamic_agent_client and adds agent_name_hint=TORV; the
  // stored email is not sent as login_hint in this case.
  HostRecord unregistered{kHostId, std::nullopt, std::nullopt, "old@example.com", false};
  EXPECT_EQ(url_for(unregistered),
            base + "client_id=dynamic_agent_client&agent_name_hint=TORV" + kCommonPairs);
  // A registered host sends its own client id and its email as login_hint; '+' becomes %2B and '@'
  // becomes %40.
  HostRecord registered{kHostId, "app-1", "user-1", "ann+x@example.com", true};
  EXPECT_EQ(url_for(registered),
            base + "client_id=app-1&login_hint=ann%2Bx%40example.com" + kCommonPairs);
  // With no email, login_hint is left out rather than sent with an empty value.
  registered.email.reset();
  EXPECT_EQ(url_for(registered), base + "client_id=app-1" + kCommonPairs);
  // enable_plan only appends prompt=consent as the last pair; nothing else in the URL changes.
  EXPECT_EQ(url_for(registered, true), base + "client_id=app-1" + kCommonPairs + "&prompt=consent");
  // Pinning the length makes any edit to kSignInScope show up here as well as in kCommonPairs.
  EXPECT_EQ(kSignInScope.size(), 77u);
}

// Unreserved characters pass through unchanged; every other byte, including each byte of a UTF-8
// sequence, becomes %XX with uppercase hex.
TEST(authorization_url, value_encoding) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b+c", "a%20b%2Bc"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {"?&=/:#%", "%3F%26%3D%2F%3A%23%25"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(percent_encode_value(c.in), c.want);
  }
}

// Only the value of id_token_hint is replaced, even when it is empty; a URL without a query, or
// one with an empty pair, comes back unchanged.
TEST(authorization_url, display_form_redacts_an_id_token_hint) {
  EXPECT_EQ(display_url("https://a/x?client_id=c&id_token_hint=eyJ.x.y&login_hint=m"),
            "https://a/x?client_id=c&id_token_hint=REDACTED&login_hint=m");
  EXPECT_EQ(display_url("https://a/x?id_token_hint="), "https://a/x?id_token_hint=REDACTED");
  EXPECT_EQ(display_url("https://a/x"), "https://a/x");
  EXPECT_EQ(display_url("https://a/x?a=1&&b"), "https://a/x?a=1&&b");
}

// The opener's result picks between the "Opened" line and the printed link, and no_browser skips
// the opener altogether: 0 calls, even though that case's opener would succeed.
TEST(browser_hand_off, lines_the_user_reads) {
  const std::string url = "https://a/x?state=s";
  struct Case {
    const char* name;
    bool no_browser;
    bool opens;
    std::string want;
    int opener_calls;
  } cases[] = {
      {"opened", false, true,
       "Opened your browser: " + url + "\nWaiting for you to finish signing in\xE2\x80\xA6\n", 1},
      {"opener failed", false, false, "Open this link in your browser:\n" + url + "\n\n", 1},
      {"no browser", true, true, "Open this link in your browser:\n" + url + "\n\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    std::ostringstream out;
    open_browser(
        url, c.no_browser,
        [&](const std::string& u) {
          ++calls;
          EXPECT_EQ(u, url);
          return c.opens;
        },
        out);
    EXPECT_EQ(out.str(), c.want);
    EXPECT_EQ(calls, c.opener_calls);
  }
}

class PlatformBrowserTest : public ::testing::Test {
 protected:
  torv::support::TempDir temp_{"torv-opener"};

  // An empty path would make dir + "/opener" resolve to "/opener", so the test stops here instead.
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    dir = temp_.path();
  }

  // Writes an opener script that records its arguments, one a line, then runs `then`.
  std::string opener(const std::string& then) {
    std::string path = dir + "/opener";
    // printf '%s\n' "$@" writes each argument on its own line, so a URL that arrives as one
    // argument leaves exactly one line in argv; `then` sets the exit status.
    support::write_text(path,
                        "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir + "/argv'\n" + then + "\n");
    ::chmod(path.c_str(), 0700);
    return path;
  }

  std::string dir;
  fakes::FakeClock clock;
};

TEST_F(PlatformBrowserTest, exit_status_decides_and_the_url_is_one_argument) {
  fakes::PacedClock paced;  // real time for the script to exit
  const std::string marker = dir + "/ran";
  // If a shell ever saw this URL, $(touch ...) would create the marker file, and ';' and the space
  // would split it into several arguments.
  const std::string url = "https://a/x?a=1&b=$(touch " + marker + ");c d";
  EXPECT_TRUE(PlatformBrowser(paced, opener("exit 0")).open(url));
  EXPECT_EQ(support::read_text(dir + "/argv"), url + "\n");
  EXPECT_FALSE(support::file_exists(marker));  // no shell ever saw the URL
  EXPECT_FALSE(PlatformBrowser(paced, opener("exit 1")).open(url));
  // A script that exits 1 and a program that does not exist both count as not opened.
  EXPECT_FALSE(PlatformBrowser(paced, dir + "/missing").open(url));
}

TEST_F(PlatformBrowserTest, an_opener_that_keeps_running_counts_as_opened_after_ten_seconds) {
  std::string path = opener("sleep 2");
  PlatformBrowser browser(clock, path);
  // The script sleeps 2 real seconds, but the fake clock lets the opener wait pass at once. The
  // summed sleeps must reach kOpenerWaitMs, with 100 ms of slack for the last step.
  EXPECT_TRUE(browser.open("https://a/x"));
  std::int64_t waited = 0;
  for (std::int64_t ms : clock.sleeps()) waited += ms;
  EXPECT_GE(waited, kOpenerWaitMs);
  EXPECT_LE(waited, kOpenerWaitMs + 100);
}

}  // namespace
}  // namespace torv::chatgpt
