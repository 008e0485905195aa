/*
 * Checks the connector's user-facing error texts for each kind, the shape of the built-in issuer,
 * API and usage addresses, how environment variables replace them, and the fields
 * make_client_config fills in. Each ConnectorError holds one kind-specific struct. kind() and
 * get<T>() read that struct back, connector_error_text renders it, and connector_error_message
 * appends the same text to a caller's string.
 */
#include "torv-llm/chatgpt/config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/scoped_env.h"

namespace torv::chatgpt {
namespace {

using E = ConnectorError;

TEST(connector_error, display_texts_by_kind) {
  struct Case {
    ConnectorError error;
    E::Kind kind;
    std::string want;
  } cases[] = {
      {E::NotConnected{"no ChatGPT connection on this device"}, E::Kind::NotConnected,
       "Not connected: no ChatGPT connection on this device. Sign in with `torv connect`."},
      {E::PlanNotEnabled{}, E::Kind::PlanNotEnabled,
       "You're signed in, but ChatGPT plan usage wasn't allowed. Run `torv connect --enable-plan` "
       "to enable it."},
      {E::AccountNotUsable{"no model"}, E::Kind::AccountNotUsable,
       "This ChatGPT account can't be used here: no model"},
      {E::UsageLimit{USAGE_PAGE_URL, "req_1"}, E::Kind::UsageLimit,
       "ChatGPT plan usage limit reached. Manage usage: " + std::string(USAGE_PAGE_URL) +
           " (request req_1)"},
      {E::UsageLimit{}, E::Kind::UsageLimit,
       "ChatGPT plan usage limit reached. Manage usage: " + std::string(USAGE_PAGE_URL)},
      {E::Unavailable{"req_2", "refresh_503"}, E::Kind::Unavailable,
       "ChatGPT is temporarily unavailable (refresh_503). Try again shortly."},
      {E::UnsupportedField{"tools", "not here"}, E::Kind::UnsupportedField,
       "Unsupported request field tools: not here"},
      {E::UnsupportedField{std::nullopt, "not here"}, E::Kind::UnsupportedField,
       "Unsupported request field ?: not here"},
      {E::Configuration{"invalid_client", ""}, E::Kind::Configuration,
       "Connector configuration problem (invalid_client): "},
      {E::StoppedEarly{"max_output_tokens", "partial text"}, E::Kind::StoppedEarly,
       "The answer stopped early: max_output_tokens"},
      {E::Network{"error sending request"}, E::Kind::Network,
       "Network error: error sending request"},
      {E::Unexpected{"refresh failed (400 Bad Request): "}, E::Kind::Unexpected,
       "Unexpected response: refresh failed (400 Bad Request): "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(connector_error_text(c.error), c.want);
    // connector_error_message appends rather than overwrites: the sink's "> " prefix must survive.
    std::string sink = "> ";
    connector_error_message(c.error, sink);
    EXPECT_EQ(sink, "> " + c.want);
  }
  // Pins Kind::Unexpected at 9, so reordering the kinds, or adding one before it, fails here.
  EXPECT_EQ(static_cast<int>(E::Kind::Unexpected), 9);
  ConnectorError usage = E::UsageLimit{};
  ASSERT_NE(usage.get<E::UsageLimit>(), nullptr);
  // Comparing data() pointers, not text, checks that the default usage page refers to the very
  // storage of USAGE_PAGE_URL.
  EXPECT_EQ(usage.get<E::UsageLimit>()->usage_page.data(), USAGE_PAGE_URL.data());
  EXPECT_EQ(usage.get<E::Network>(), nullptr);
}

TEST(connector_settings, built_in_addresses_have_their_shapes) {
  const std::string https = "https://";
  // The issuer must be https with no path at all. The API base's path must be exactly "/v1", and
  // the usage page's path must be "/settings/usage".
  std::string issuer(DEFAULT_ISSUER);
  ASSERT_EQ(issuer.rfind(https, 0), 0u);
  EXPECT_EQ(issuer.find('/', https.size()), std::string::npos);
  std::string api(DEFAULT_API_BASE);
  ASSERT_EQ(api.rfind(https, 0), 0u);
  EXPECT_EQ(api.substr(api.find('/', https.size())), "/v1");
  std::string usage(USAGE_PAGE_URL);
  ASSERT_EQ(usage.rfind(https, 0), 0u);
  EXPECT_EQ(usage.substr(usage.find('/', https.size())), "/settings/usage");
}

TEST(connector_settings, environment_overrides_are_taken_as_they_are) {
  {
    support::ScopedEnv env;
    env.unset("TORV_CHATGPT_ISSUER");
    env.unset("TORV_CHATGPT_API_BASE");
    EXPECT_EQ(issuer_from_env(), DEFAULT_ISSUER);
    EXPECT_EQ(api_base_from_env(), DEFAULT_API_BASE);
  }
  {
    support::ScopedEnv env;
    // An empty variable counts as set and comes back empty, and the trailing slash is kept;
    // nothing is normalised.
    env.set("TORV_CHATGPT_ISSUER", "");
    env.set("TORV_CHATGPT_API_BASE", "http://127.0.0.1:9/v1/");
    EXPECT_EQ(issuer_from_env(), "");
    EXPECT_EQ(api_base_from_env(), "http://127.0.0.1:9/v1/");
  }
  {
    support::ScopedEnv env;
    // A value that is not valid UTF-8 is ignored, and the default is returned.
    env.set("TORV_CHATGPT_ISSUER", "\xFF\xFE");
    EXPECT_EQ(issuer_from_env(), DEFAULT_ISSUER);
  }
}

TEST(connector_settings, fixed_values_whatever_the_store) {
  // config.store.dir comes from the handle's second field, not its first. Agent name, retry delay
  // and callback port are the same whatever the inputs.
  StoreHandle store{"/r", "/r/profiles/work", "work"};
  ClientConfig config = make_client_config("https://issuer.test", "https://api.test/v1", store);
  EXPECT_EQ(config.issuer, "https://issuer.test");
  EXPECT_EQ(config.api_base, "https://api.test/v1");
  EXPECT_EQ(config.agent_name, "TORV");
  EXPECT_EQ(config.retry_delay_ms, 1000u);
  EXPECT_EQ(config.callback_port, 1455);
  EXPECT_EQ(config.store.dir, "/r/profiles/work");
  EXPECT_EQ(config.store.profile, "work");
}

}  // namespace
}  // namespace torv::chatgpt
