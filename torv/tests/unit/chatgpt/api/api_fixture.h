#pragma once
// A signed-in profile against the fake issuer and the fake model API, with a fake clock
// so retry waits are recorded instead of slept.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_issuer.h"
#include "tests/fakes/fake_model_api.h"
#include "torv-llm/chatgpt/config.h"
#include "torv-llm/chatgpt/runtime.h"
#include "torv-llm/chatgpt/store/store.h"
#include "unit/chatgpt/store/sample_credentials.h"

namespace torv::testing_api {

inline const std::vector<std::string> kPlanScopes = {"openid", "offline_access",
                                                     "chatgpt.tokens.use.direct"};

class ApiFixture : public ::testing::Test {
 protected:
  torv::support::TempDir temp_{"torv-api"};

  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    dir = temp_.path();
    config = chatgpt::make_client_config(issuer.issuer(), api.base(),
                                         chatgpt::StoreHandle{dir, dir, "default"});
    runtime.clock = &clock;
  }

  // Stores credentials with `left` seconds of access token "at-0" and refresh token "rt-0".
  void seed(std::int64_t left = 3600, std::vector<std::string> scopes = kPlanScopes) {
    auto now = static_cast<std::int64_t>(clock.now_secs());
    chatgpt::Credentials c = testing_chatgpt::sample_credentials(issuer.issuer());
    c.scopes = std::move(scopes);
    c.saved_at = now - 100;
    c.expires_at = now + left;
    ASSERT_TRUE(chatgpt::save_credentials(dir, c));
  }

  // Returns the Authorization headers of the requests to `path`, in order.
  std::vector<std::string> bearers(const std::string& path) const {
    std::vector<std::string> out;
    for (const auto& r : api.requests()) {
      if (r.path == path)
        out.push_back(r.headers.count("authorization") ? r.headers.at("authorization") : "");
    }
    return out;
  }

  fakes::FakeIssuer issuer;
  fakes::FakeModelApi api;
  fakes::FakeClock clock;
  std::string dir;
  chatgpt::ClientConfig config;
  chatgpt::Runtime runtime;
};

}  // namespace torv::testing_api
