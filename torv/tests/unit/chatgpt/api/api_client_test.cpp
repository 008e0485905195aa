// The model list and the responses client against the fake model API and fake issuer:
// the retry policy with its exact requests, refreshes and waits, the model-list shapes,
// the request body and the stream over a real connection.

#include <gtest/gtest.h>

#include <string>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "torv-llm/chatgpt/api/models.h"
#include "torv-llm/chatgpt/api/responses.h"
#include "unit/chatgpt/api/api_fixture.h"

namespace torv::chatgpt {
namespace {

using fakes::ApiAnswer;
using Kind = ConnectorError::Kind;

// Builds a scripted fake answer with only a status and a body. Other ApiAnswer fields keep their
// defaults.
ApiAnswer status_answer(int status, std::string body = "") {
  ApiAnswer answer;
  answer.status = status;
  answer.body = std::move(body);
  return answer;
}

// A 401 with an error message body. The client answers it with one token refresh and a retry.
ApiAnswer unauthorized() { return status_answer(401, R"({"error":{"message":"expired"}})"); }

// One user message "hi". Passing std::nullopt for model makes the client pick a model from the
// model list.
ProviderRequest hello_request(std::optional<std::string> model = "m-1") {
  ProviderRequest request;
  request.messages.push_back({"hi", Role::User});
  request.model = std::move(model);
  return request;
}

class ApiClient : public testing_api::ApiFixture {};

TEST_F(ApiClient, respond_streams_the_answer) {
  seed();
  // The answer text, model, request id and usage all come from the fake's default event stream.
  auto answer = respond(config, hello_request(), runtime);
  ASSERT_TRUE(answer) << connector_error_text(answer.error());
  EXPECT_EQ(answer->answer, "Hello, world");
  EXPECT_EQ(answer->model, "gpt-test");
  EXPECT_EQ(answer->request_id, "req-1");
  EXPECT_EQ(answer->usage, json::Value::parse(R"({"input_tokens":3,"output_tokens":2})"));
  EXPECT_EQ(answer->provider, "chatgpt");
  auto requests = api.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer at-0");
  EXPECT_EQ(requests[0].headers.at("accept"), "text/event-stream");
  EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
  // The body keys are written in sorted order, with store false and stream true.
  EXPECT_EQ(
      requests[0].body,
      R"({"input":[{"content":"hi","role":"user","type":"message"}],"model":"m-1","store":false,"stream":true})");
}

// requests counts calls to the responses endpoint, refreshes counts token requests at the issuer,
// and sleeps lists the waits in milliseconds, in order.
struct RetryCase {
  const char* name;
  std::vector<ApiAnswer> script;
  int requests;
  int refreshes;
  std::vector<std::int64_t> sleeps;
  std::optional<Kind> failure;  // none: the answer arrives
};

TEST_F(ApiClient, retry_policy_sequences) {
  // The table shows this policy. A 503 is retried after waiting 1000 ms and then 2000 ms, and
  // gives Unavailable after the third attempt. A 401 causes one refresh and an immediate retry,
  // and a second 401 fails as NotConnected. The 401 retry after two 503s is a fourth request, but
  // a 401 that comes first uses up one of the three attempts. 429 and 400 fail at once. A case
  // succeeds once its script is used up.
  const RetryCase cases[] = {
      {"503 once", {status_answer(503)}, 2, 0, {1000}, std::nullopt},
      {"three 503",
       {status_answer(503), status_answer(503), status_answer(503)},
       3,
       0,
       {1000, 2000},
       Kind::Unavailable},
      {"401 twice", {unauthorized(), unauthorized()}, 2, 1, {}, Kind::NotConnected},
      {"503, 503, 401",
       {status_answer(503), status_answer(503), unauthorized()},
       4,
       1,
       {1000, 2000},
       std::nullopt},
      {"401, 503, 503",
       {unauthorized(), status_answer(503), status_answer(503)},
       3,
       1,
       {2000},
       Kind::Unavailable},
      {"429 is not retried", {status_answer(429)}, 1, 0, {}, Kind::UsageLimit},
      {"400 is not retried",
       {status_answer(400, R"({"detail":"bad"})")},
       1,
       0,
       {},
       Kind::Unexpected},
  };
  for (const RetryCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh fakes for each case keep the counts and sleeps from adding up across rows.
    fakes::FakeModelApi fresh_api;
    fakes::FakeIssuer fresh_issuer;
    fakes::FakeClock fresh_clock;
    // Only the issuer, the API and the clock are replaced. config.store and runtime.http are
    // reused, so seed() still supplies the credentials.
    ClientConfig cfg = make_client_config(fresh_issuer.issuer(), fresh_api.base(), config.store);
    Runtime rt{runtime.http, &fresh_clock};
    seed();
    for (const ApiAnswer& a : c.script) fresh_api.push_responses(a);
    auto answer = respond(cfg, hello_request(), rt);
    EXPECT_EQ(fresh_api.responses_requests(), c.requests);
    EXPECT_EQ(fresh_issuer.token_requests(), c.refreshes);
    EXPECT_EQ(fresh_clock.sleeps(), c.sleeps);
    if (c.failure) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().kind(), *c.failure);
    } else {
      ASSERT_TRUE(answer) << connector_error_text(answer.error());
      EXPECT_EQ(answer->answer, "Hello, world");
    }
  }
}

TEST_F(ApiClient, refreshed_token_is_sent_after_a401) {
  seed();
  api.push_responses(unauthorized());
  ASSERT_TRUE(respond(config, hello_request(), runtime));
  // The retry after the 401 carries the refreshed token at-1, not the rejected at-0.
  EXPECT_EQ(bearers("/v1/responses"), (std::vector<std::string>{"Bearer at-0", "Bearer at-1"}));
}

TEST_F(ApiClient, expired_token_is_refreshed_before_the_request) {
  // The credentials are stored with a lifetime already past, so the refresh happens before the
  // first request and at-0 is never sent.
  seed(-10);
  ASSERT_TRUE(respond(config, hello_request(), runtime));
  EXPECT_EQ(issuer.token_requests(), 1);
  EXPECT_EQ(bearers("/v1/responses"), std::vector<std::string>{"Bearer at-1"});
}

TEST_F(ApiClient, missing_plan_scope_sends_nothing) {
  // The stored scopes lack the plan scope, so both calls fail locally and the fake API receives no
  // request.
  seed(3600, {"openid"});
  auto answer = respond(config, hello_request(), runtime);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind(), Kind::PlanNotEnabled);
  auto models = list_models(config, runtime);
  ASSERT_FALSE(models);
  EXPECT_EQ(models.error().kind(), Kind::PlanNotEnabled);
  EXPECT_TRUE(api.requests().empty());
}

TEST_F(ApiClient, no_stored_credentials) {
  // Nothing is seeded here, so the store is empty and the client fails before any network call.
  auto answer = respond(config, hello_request(), runtime);
  ASSERT_FALSE(answer);
  EXPECT_EQ(connector_error_text(answer.error()),
            "Not connected: no ChatGPT connection on this device. Sign in with `torv connect`.");
}

TEST_F(ApiClient, without_a_model_the_first_listed_one_is_used) {
  seed();
  api.set_models(status_answer(
      200,
      R"({"models":[{"slug":"first","visibility":"list"},{"slug":"second","visibility":"list"}]})"));
  // The completed event names an empty model and carries no text. The answer therefore reports the
  // model the client chose and an empty text.
  api.set_responses(
      fakes::event_stream({R"({"type":"response.completed","response":{"model":""}})"}));
  auto answer = respond(config, hello_request(std::nullopt), runtime);
  ASSERT_TRUE(answer) << connector_error_text(answer.error());
  EXPECT_EQ(answer->model, "first");
  EXPECT_EQ(answer->answer, "");
  // The chosen slug is also the one sent in the request body.
  EXPECT_EQ(json::parse(api.requests().back().body).value()["model"], "first");
}

TEST_F(ApiClient, empty_model_list_makes_the_account_unusable) {
  seed();
  // An empty "models" array means no models, even though "data" holds an entry. The client stops
  // before any responses request.
  api.set_models(status_answer(200, R"({"models":[],"data":[{"id":"x"}]})"));
  auto answer = respond(config, hello_request(std::nullopt), runtime);
  ASSERT_FALSE(answer);
  EXPECT_EQ(
      connector_error_text(answer.error()),
      "This ChatGPT account can't be used here: no models are available to this ChatGPT account");
  EXPECT_EQ(api.responses_requests(), 0);
}

TEST_F(ApiClient, model_list_shapes) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::pair<std::string, std::string>> want;
    std::string error;
  };
  // Only entries marked "visibility":"list" with a string slug are kept. A display name that is
  // not a string falls back to the slug, but an empty string stays empty, and non-object entries
  // are skipped. "data" is read only when "models" is not an array, and its entries need a string
  // "id".
  const Case cases[] = {
      {"listed items only",
       R"({"models":[{"slug":"a","display_name":"A","visibility":"list"},{"slug":"h","visibility":"hidden"},{"slug":7,"visibility":"list"},{"slug":"b","display_name":"","visibility":"list"},{"slug":"c","display_name":3,"visibility":"list"},"x"]})",
       {{"a", "A"}, {"b", ""}, {"c", "c"}},
       ""},
      {"models not an array: data",
       R"({"models":{},"data":[{"id":"d1"},{"id":2},{"name":"n"}]})",
       {{"d1", "d1"}},
       ""},
      {"neither",
       R"({"items":[]})",
       {},
       "Unexpected response: models response had neither `models` nor `data`"},
      {"not JSON", "oops", {}, "Unexpected response: models: expected value at line 1 column 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seed();
    api.push_models(status_answer(200, c.body));
    auto models = list_models(config, runtime);
    if (!c.error.empty()) {
      ASSERT_FALSE(models);
      EXPECT_EQ(connector_error_text(models.error()), c.error);
      continue;
    }
    ASSERT_TRUE(models) << connector_error_text(models.error());
    std::vector<std::pair<std::string, std::string>> got;
    for (const ModelInfo& m : *models) got.emplace_back(m.slug, m.display_name);
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(ApiClient, a_bad_byte_in_the_model_list_costs_only_itself) {
  seed();
  api.push_models(status_answer(
      200,
      "{\"models\":[{\"slug\":\"m-1\",\"display_name\":\"M\xFF\",\"visibility\":\"list\"},"
      "{\"slug\":\"m-2\",\"visibility\":\"list\"}]}"));
  auto models = list_models(config, runtime);
  ASSERT_TRUE(models) << connector_error_text(models.error());
  ASSERT_EQ(models->size(), 2u);
  // The invalid byte becomes the UTF-8 replacement character in that field alone. The rest of the
  // list still parses.
  EXPECT_EQ((*models)[0].display_name, "M\xEF\xBF\xBD");
  EXPECT_EQ((*models)[1].slug, "m-2");
}

TEST_F(ApiClient, model_list_retries_like_responses) {
  seed();
  // A 502 waits 1000 ms, the 401 refreshes the token without waiting, and the third request gets
  // the default list.
  api.push_models(status_answer(502));
  api.push_models(unauthorized());
  auto models = list_models(config, runtime);
  ASSERT_TRUE(models) << connector_error_text(models.error());
  EXPECT_EQ(api.models_requests(), 3);
  EXPECT_EQ(issuer.token_requests(), 1);
  EXPECT_EQ(clock.sleeps(), std::vector<std::int64_t>{1000});
}

TEST_F(ApiClient, model_list_bodies_are_bounded_and_redirects_not_followed) {
  seed();
  // The payload is kModelsBodyLimit bytes plus the JSON around it, so it exceeds the limit. The
  // read fails on the first request and is not retried.
  api.push_models(
      status_answer(200, "{\"models\":[\"" + std::string(kModelsBodyLimit, 'x') + "\"]}"));
  auto huge = list_models(config, runtime);
  ASSERT_FALSE(huge);
  // The transport words the failed read; the model list only names itself in front of it.
  EXPECT_EQ(huge.error().kind(), Kind::Unexpected);
  EXPECT_EQ(connector_error_text(huge.error()).rfind("Unexpected response: models: ", 0), 0u);
  EXPECT_EQ(api.models_requests(), 1);

  // Not followed, and not sent again either: a second request would meet it again.
  api.push_models(fakes::plain_answer(302, "", {{"Location", api.base() + "/elsewhere"}}));
  auto moved = list_models(config, runtime);
  ASSERT_FALSE(moved);
  EXPECT_EQ(connector_error_text(moved.error()),
            "Unexpected response: redirect not followed: 302 to " + api.base() + "/elsewhere");
  // Each list_models call sent exactly one request: one for the oversized body and one for the
  // redirect.
  EXPECT_EQ(api.requests().size(), 2u);
}

TEST_F(ApiClient, a_redirected_answer_request_is_not_sent_again) {
  seed();
  api.push_responses(fakes::plain_answer(307, "", {{"Location", "https://elsewhere/v1"}}));
  // A 307 is reported the same way as the 302 above: one request and no backoff wait.
  auto answer = respond(config, hello_request(), runtime);
  ASSERT_FALSE(answer);
  EXPECT_EQ(connector_error_text(answer.error()),
            "Unexpected response: redirect not followed: 307 to https://elsewhere/v1");
  EXPECT_EQ(api.responses_requests(), 1);
  EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(ApiClient, images_go_to_the_last_user_message) {
  ProviderRequest request;
  // The images attach to the last user message, "three", whose content becomes an array of one
  // input_text item followed by the input_image items. The other messages keep plain string
  // content, and instructions becomes its own member.
  request.messages = {{"one", Role::User},
                      {"two", Role::Assistant},
                      {"three", Role::User},
                      {"four", Role::Developer}};
  request.images = {"https://img/1", "https://img/2"};
  request.instructions = "be brief";
  EXPECT_EQ(
      json::write_compact(responses_body(request, "m")),
      R"({"input":[{"content":"one","role":"user","type":"message"},{"content":"two","role":"assistant","type":"message"},)"
      R"({"content":[{"text":"three","type":"input_text"},{"image_url":"https://img/1","type":"input_image"},{"image_url":"https://img/2","type":"input_image"}],"role":"user","type":"message"},)"
      R"({"content":"four","role":"developer","type":"message"}],"instructions":"be brief","model":"m","store":false,"stream":true})");
  // With no user message, the images are left out, and an empty model string is still written.
  ProviderRequest no_user;
  no_user.messages = {{"sys", Role::Developer}};
  no_user.images = {"https://img/1"};
  EXPECT_EQ(
      json::write_compact(responses_body(no_user, "")),
      R"({"input":[{"content":"sys","role":"developer","type":"message"}],"model":"","store":false,"stream":true})");
}

TEST_F(ApiClient, broken_stream_is_retried_as_a_network_failure) {
  seed();
  ApiAnswer broken = fakes::hello_stream();
  // The fake cuts the stream after the first chunk. The client retries it after 1000 ms, as for a
  // 503.
  broken.drop_after = 1;
  api.push_responses(broken);
  auto answer = respond(config, hello_request(), runtime);
  ASSERT_TRUE(answer) << connector_error_text(answer.error());
  EXPECT_EQ(answer->answer, "Hello, world");
  EXPECT_EQ(api.responses_requests(), 2);
  EXPECT_EQ(clock.sleeps(), std::vector<std::int64_t>{1000});
}

TEST_F(ApiClient, returns_at_completed_while_the_connection_stays_open) {
  seed();
  ApiAnswer held = fakes::hello_stream();
  // The server never closes the connection, so the call can only finish by stopping at the
  // completed event.
  held.hold_open = true;
  held.chunk_delay_ms = 5;
  api.set_responses(held);
  auto answer = respond(config, hello_request(), runtime);
  ASSERT_TRUE(answer) << connector_error_text(answer.error());
  EXPECT_EQ(answer->answer, "Hello, world");
}

TEST_F(ApiClient, unreachable_api_is_a_network_error_after_two_waits) {
  seed();
  // Port 1 on the loopback address refuses connections. All three attempts fail, with waits of
  // 1000 ms and 2000 ms between them.
  config.api_base = "http://127.0.0.1:1/v1";
  auto answer = respond(config, hello_request(), runtime);
  ASSERT_FALSE(answer);
  EXPECT_EQ(connector_error_text(answer.error()),
            "Network error: error sending request for url (http://127.0.0.1:1/v1/responses)");
  EXPECT_EQ(clock.sleeps(), (std::vector<std::int64_t>{1000, 2000}));
}

TEST_F(ApiClient, token_goes_only_to_allowed_addresses) {
  seed();
  // An api_base outside the allowed addresses fails with a builder error, so the bearer token is
  // not sent there.
  config.api_base = "http://example.com/v1";
  auto models = list_models(config, runtime);
  ASSERT_FALSE(models);
  EXPECT_EQ(connector_error_text(models.error()),
            "Network error: builder error for url (http://example.com/v1/models)");
}

}  // namespace
}  // namespace torv::chatgpt
