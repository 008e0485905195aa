#pragma once
// The fixture of the in-process sign-in tests: the fake issuer, a fake browser on a
// background thread, real loopback sockets, a store in a scratch folder, and a clock on
// which the 300-second wait passes in a few milliseconds.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

#include "common/sys/fs.h"
#include "support/temp_dir.h"
#include "tests/fakes/fake_browser.h"
#include "tests/fakes/fake_issuer.h"
#include "tests/fakes/paced_clock.h"
#include "tests/support/files.h"
#include "torv-llm/chatgpt/signin/callback.h"
#include "torv-llm/chatgpt/signin/signin.h"
#include "torv-llm/chatgpt/store/store.h"

namespace torv::chatgpt {

inline constexpr const char* kHostId = "urn:uuid:11111111-2222-4333-8444-555555555555";
inline constexpr std::string_view kStateText =
    "The sign-in response didn't match this attempt (state). Start again.";

// Returns the keys of a query, in order.
inline std::vector<std::string> keys_of(const std::string& query) {
  std::vector<std::string> keys;
  size_t start = 0;
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    std::string piece = query.substr(start, amp - start);
    keys.push_back(piece.substr(0, piece.find('=')));
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return keys;
}

// Returns the raw value of `key` in a query or form body.
inline std::string value_of(const std::string& query, const std::string& key) {
  std::string text = "&" + query;
  size_t at = text.find("&" + key + "=");
  if (at == std::string::npos) return "<absent>";
  size_t start = at + key.size() + 2;
  return text.substr(start, text.find('&', start) - start);
}

class SignInTest : public ::testing::Test {
 protected:
  torv::support::TempDir temp_{"torv-signin"};

  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    root = temp_.path();
    store = StoreHandle{root, root + "/profiles/work", "work"};
    config = make_client_config(fake.issuer(), std::string(DEFAULT_API_BASE), store);
    config.callback_port = 0;  // ctest runs in parallel: never count on a fixed port
    seams.runtime.clock = &clock;
    seams.opener = browser.opener();
  }

  Result<ConnectOutcome> sign_in_now(SignInOptions options = {}) {
    out.str("");
    auto got = sign_in(config, store, options, out, seams);
    browser.join();
    return got;
  }

  ConnectOutcome sign_in_ok(SignInOptions options = {}) {
    auto got = sign_in_now(options);
    EXPECT_TRUE(got) << (got ? "" : got.error());
    return got ? *got : ConnectOutcome{};
  }

  void seed_host(std::optional<std::string> client_id, std::optional<std::string> subject,
                 std::optional<std::string> email = std::nullopt) {
    ASSERT_TRUE(
        save_host(root, HostRecord{kHostId, std::nullopt, std::nullopt, std::nullopt, false}));
    ASSERT_TRUE(save_host(store.dir, HostRecord{kHostId, std::move(client_id), std::move(subject),
                                                std::move(email), false}));
  }

  std::optional<HostRecord> host() const { return load_host(store.dir).value(); }
  std::optional<Credentials> credentials() const { return load_credentials(store.dir).value(); }
  std::string host_text() const { return support::read_text(store.dir + "/host.json"); }

  // Checks a failure: its text, no tokens on disk, and host.json as it was before.
  void expect_failure(const std::string& want, const std::string& host_before) {
    auto got = sign_in_now();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), want);
    EXPECT_FALSE(credentials().has_value());
    EXPECT_EQ(host_text(), host_before);
  }

  fakes::FakeIssuer fake;
  fakes::FakeBrowser browser;
  fakes::PacedClock clock;
  SignInSeams seams;
  std::ostringstream out;
  std::string root;
  StoreHandle store;
  ClientConfig config = make_client_config("", "", {});
};

}  // namespace torv::chatgpt
