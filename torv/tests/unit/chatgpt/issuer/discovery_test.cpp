// Discovery and the key set against the fake issuer.

#include "torv-llm/chatgpt/issuer/discovery.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "tests/fakes/fake_issuer.h"
#include "torv-llm/chatgpt/store/store.h"

namespace torv::chatgpt {
namespace {

// Discovery never touches the store, so its folder need not exist.
ClientConfig config_for(const std::string& issuer) {
  // Any API base will do here, since only the issuer is used by discovery.
  return make_client_config(issuer, std::string(DEFAULT_API_BASE),
                            StoreHandle{"/nonexistent/store", "/nonexistent/store", "default"});
}

// This is the URL that discovery failure texts name. With an empty issuer it is only the path.
std::string discovery_url(const std::string& issuer) {
  return issuer + "/.well-known/openid-configuration";
}

TEST(discovery, reads_the_document_of_the_configured_issuer) {
  fakes::FakeIssuer fake;
  auto doc = discover(config_for(fake.issuer()));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->issuer, fake.issuer());
  EXPECT_EQ(doc->token_endpoint, fake.url("/oauth/token"));
  EXPECT_EQ(doc->jwks_uri, fake.url("/jwks"));
  EXPECT_EQ(doc->revocation_endpoint.value_or(""), fake.url("/oauth/revoke"));
  EXPECT_EQ(fake.discovery_requests(), 1);
  ASSERT_TRUE(discover(config_for(fake.issuer())));
  EXPECT_EQ(fake.discovery_requests(), 2);  // nothing is cached
}

TEST(discovery, document_forms) {
  // The array form gives the five fields in order: issuer, authorization endpoint, token endpoint,
  // key-set address and revocation endpoint. A null leaves the revocation endpoint empty; four
  // elements are rejected.
  auto array = read_discovery("[\"i\", \"a\", \"t\", \"j\", null]");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->jwks_uri, "j");
  EXPECT_FALSE(array->revocation_endpoint);
  EXPECT_EQ(read_discovery("[\"i\", \"a\", \"t\", \"j\"]").error(),
            "invalid length 4, expected struct Discovery with 5 elements at line 1 column 20");
  // In the object form, unknown members are ignored and a missing revocation endpoint is allowed.
  auto no_revocation = read_discovery(
      "{\"issuer\": \"i\", \"authorization_endpoint\": \"a\", \"token_endpoint\": \"t\", "
      "\"jwks_uri\": \"j\", \"other\": [1]}");
  ASSERT_TRUE(no_revocation) << no_revocation.error();
  EXPECT_FALSE(no_revocation->revocation_endpoint);
}

// A failure case: scripts a fresh fake, then names the issuer to configure and the text.
struct FailureCase {
  std::string name;
  // arrange may reconfigure the fake before discover runs. It returns the issuer string to
  // configure and the exact error text expected.
  std::function<std::pair<std::string, std::string>(fakes::FakeIssuer&)> arrange;
};

// Builds a discovery body with the fake's own issuer and an authorization endpoint. `extra`
// supplies the other members, so a case can leave one out.
std::string document_without(const fakes::FakeIssuer& f, const std::string& extra) {
  return "{\"issuer\": \"" + f.issuer() + "\", \"authorization_endpoint\": \"https://a\"" + extra +
         "}";
}

TEST(discovery, failures) {
  const FailureCase cases[] = {
      {"trailing slash",
       [](fakes::FakeIssuer& f) {
         // The issuer is compared as exact text, so a trailing slash on the configured issuer is
         // enough to fail.
         return std::make_pair(f.issuer() + "/", "discovery issuer " + f.issuer() +
                                                     " does not match " + f.issuer() + "/");
       }},
      {"other issuer",
       [](fakes::FakeIssuer& f) {
         f.set_document_issuer("https://other.example");
         return std::make_pair(
             f.issuer(), "discovery issuer https://other.example does not match " + f.issuer());
       }},
      {"404",
       [](fakes::FakeIssuer& f) {
         f.set_discovery_answer({404, "{}"});
         std::string url = discovery_url(f.issuer());
         return std::make_pair(
             f.issuer(), "discovery " + url +
                             ": HTTP status client error (404 Not Found) for url (" + url + ")");
       }},
      {"302",
       [](fakes::FakeIssuer& f) {
         // A redirect is reported with its status and is not followed.
         f.set_discovery_answer({302, ""});
         return std::make_pair(f.issuer(), "discovery " + discovery_url(f.issuer()) +
                                               ": redirect not followed: 302");
       }},
      {"no jwks_uri",
       [](fakes::FakeIssuer& f) {
         // Without jwks_uri, the whole body fails to decode.
         f.set_discovery_answer({200, document_without(f, ", \"token_endpoint\": \"https://t\"")});
         return std::make_pair(f.issuer(), "discovery " + discovery_url(f.issuer()) +
                                               ": error decoding response body");
       }},
      {"plain http endpoint elsewhere",
       [](fakes::FakeIssuer& f) {
         // The issuer matches here, yet a plain-http token endpoint at another host still fails,
         // as a builder error naming that endpoint.
         f.set_discovery_answer(
             {200, document_without(f,
                                    ", \"token_endpoint\": \"http://token.example/t\", "
                                    "\"jwks_uri\": \"https://j\"")});
         return std::make_pair(f.issuer(), "discovery " + discovery_url(f.issuer()) +
                                               ": builder error for url (http://token.example/t)");
       }},
      {"plain http issuer elsewhere",
       [](fakes::FakeIssuer&) {
         // A plain-http issuer at another host fails with a builder error naming the discovery URL
         // itself.
         std::string url = discovery_url("http://issuer.example");
         return std::make_pair(std::string("http://issuer.example"),
                               "discovery " + url + ": builder error for url (" + url + ")");
       }},
      {"empty issuer",
       [](fakes::FakeIssuer&) {
         // An empty issuer makes a discovery URL with no scheme or host, which fails the same way.
         std::string url = discovery_url("");
         return std::make_pair(std::string(),
                               "discovery " + url + ": builder error for url (" + url + ")");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case scripts a fresh fake, so what one arrange changes never reaches the next case.
    fakes::FakeIssuer fake;
    auto [issuer, want] = c.arrange(fake);
    auto got = discover(config_for(issuer));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), want);
  }
}

TEST(discovery, key_set_fetch) {
  fakes::FakeIssuer fake;
  // The fake's default key set holds one key, with kid "k1".
  auto set = fetch_jwks(fake.url("/jwks"));
  ASSERT_TRUE(set) << set.error();
  ASSERT_EQ(set->keys.size(), 1u);
  EXPECT_EQ(set->keys[0].kid.value_or(""), "k1");

  // An object with no keys member fails to decode. The 404 text names the URL that was asked for.
  fake.set_jwks(json::Value::object());
  EXPECT_EQ(fetch_jwks(fake.url("/jwks")).error(), "JWKS: error decoding response body");
  EXPECT_EQ(fetch_jwks(fake.url("/nowhere")).error(),
            "JWKS: HTTP status client error (404 Not Found) for url (" + fake.url("/nowhere") +
                ")");
  // The count covers only the two fetches of /jwks, not the request to /nowhere.
  EXPECT_EQ(fake.jwks_requests(), 2);
}

TEST(discovery, issued_id_token_verifies_against_the_fetched_keys) {
  fakes::FakeIssuer fake;
  json::Value claims = json::Value::object();
  claims["iss"] = fake.issuer();
  claims["aud"] = "client-1";
  claims["sub"] = "user-1";
  // exp is set from the real clock, 600 s ahead, because this call passes no time of its own.
  claims["exp"] = now_secs() + 600;
  claims["nonce"] = "n";
  auto set = fetch_jwks(fake.url("/jwks"));
  ASSERT_TRUE(set);
  // A token signed by the fake verifies against the key fetched from that fake's own key set,
  // given the matching issuer, audience and nonce.
  auto got = verify_id_token(fake.id_token(claims), set->keys, fake.issuer(), "client-1", "n");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->sub, "user-1");
}

}  // namespace
}  // namespace torv::chatgpt
