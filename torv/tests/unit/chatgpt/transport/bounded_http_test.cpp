// The libcurl client against hostile servers: bodies without end or with a huge length,
// trickled bodies and heads, held connections, and a proxy that must see nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/scoped_env.h"
#include "tests/fakes/fake_issuer.h"
#include "tests/fakes/hostile_server.h"
#include "torv-llm/chatgpt/transport/http.h"

namespace torv::chatgpt {
namespace {

using fakes::HostileMode;
using fakes::HostileServer;
using Clock = std::chrono::steady_clock;

// Small limits, so that no test waits for the production minute.
HttpTimeouts short_timeouts() {
  // Head and body deadlines of one second keep every hostile case well under the four-second
  // bounds checked below. Connect and stall limits of five seconds stay out of the way, and the
  // wait hook runs every 50 ms.
  HttpTimeouts t;
  t.connect_secs = 5;
  t.stall_secs = 5;
  t.head_secs = 1;
  t.body_secs = 1;
  t.wait_call_ms = 50;
  return t;
}

// Uses steady_clock, so a change to the wall clock during a test can neither shorten nor stretch
// the measured time.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// In both modes the head arrives normally and send succeeds. Only read_all fails, with a Body
// error whose description carries the request url.
TEST(bounded_http, endless_and_huge_bodies_stop_at_the_limit) {
  for (HostileMode mode : {HostileMode::EndlessBody, HostileMode::HugeLength}) {
    SCOPED_TRACE(static_cast<int>(mode));
    HostileServer server(mode);
    auto client = make_curl_client(short_timeouts());
    auto response = client->send(HttpRequest::get(server.url("/doc")));
    ASSERT_TRUE(response);
    auto body = response->read_all(kIssuerBodyLimit);
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().kind, HttpErrorKind::Body);
    EXPECT_EQ(body.error().description(),
              "request or response body error for url (" + server.url("/doc") + ")");
  }
}

// The 64 MiB bound (64 << 20) on what the server managed to write shows that the client closed the
// connection once the announced length broke the limit, instead of draining the body.
TEST(bounded_http, a_huge_announced_length_fails_before_the_body_is_read) {
  HostileServer server(HostileMode::HugeLength);
  auto client = make_curl_client(short_timeouts());
  auto response = client->send(HttpRequest::get(server.url("/doc")));
  ASSERT_TRUE(response);
  auto body = response->read_all(kIssuerBodyLimit);
  ASSERT_FALSE(body);
  // Only what the socket buffers took before the client hung up, far below the limit
  // times the announced size.
  EXPECT_LT(server.bytes_sent(), std::uint64_t{64} << 20);
}

// Pieces arrive every 50 ms, so stall_secs of 5 is never reached. Only the one-second body
// deadline can end read_all, and 4 s leaves room for connecting and for the head.
TEST(bounded_http, a_trickled_body_read_whole_ends_at_its_deadline) {
  HostileServer server(HostileMode::TrickleBody, 50);
  auto client = make_curl_client(short_timeouts());
  auto start = Clock::now();
  auto response = client->send(HttpRequest::get(server.url("/token")));
  ASSERT_TRUE(response);
  auto body = response->read_all();
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind, HttpErrorKind::Body);
  EXPECT_LT(seconds_since(start), 4.0);
}

// Here send itself fails, as a Request error, because no complete head arrives within head_secs of
// 1.
TEST(bounded_http, a_trickled_head_and_a_held_connection_end_at_the_head_deadline) {
  for (HostileMode mode : {HostileMode::TrickleHead, HostileMode::HeldConnection}) {
    SCOPED_TRACE(static_cast<int>(mode));
    HostileServer server(mode, 50);
    auto client = make_curl_client(short_timeouts());
    auto start = Clock::now();
    auto response = client->send(HttpRequest::get(server.url("/doc")));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpErrorKind::Request);
    EXPECT_LT(seconds_since(start), 4.0);
  }
}

TEST(bounded_http, a_streamed_body_ends_only_after_a_silence_as_long_as_the_limit) {
  struct Case {
    const char* name;
    long limit_secs;
    int gap_ms;         // between the server's one-byte pieces
    double alive_secs;  // how long the reads must go on, or 0 for a read that must fail
  };
  const Case cases[] = {
      {"keep-alives well within the limit", 1, 400, 5.0},
      // Less than a byte a second: a rule of average speed would cut this stream.
      {"sparse keep-alives, each within the limit", 2, 1500, 5.0},
      {"a silence longer than the limit", 1, 1200, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostileServer server(HostileMode::TrickleBody, c.gap_ms);
    HttpTimeouts timeouts = short_timeouts();
    // Only the silence limit changes per case. body_secs stays at 1, yet the passing cases read
    // for 5 s, so read_chunk must be bounded by stall_secs alone.
    timeouts.stall_secs = c.limit_secs;
    auto client = make_curl_client(timeouts);
    auto response = client->send(HttpRequest::get(server.url("/events")));
    ASSERT_TRUE(response);
    auto start = Clock::now();
    auto last_byte = start;
    // A case with alive_secs 0 loops until a read fails. The other cases stop after alive_secs of
    // successful reads, and any failure in them is reported.
    while (c.alive_secs == 0.0 || seconds_since(start) < c.alive_secs) {
      auto piece = response->read_chunk();
      if (!piece) {
        EXPECT_EQ(c.alive_secs, 0.0) << "cut after " << seconds_since(start) << " s";
        EXPECT_EQ(piece.error().kind, HttpErrorKind::Body);
        // Measured from the last byte, not from the start. With a 1 s limit and 1200 ms gaps, the
        // failure must come between 0.9 s and 1.5 s after that byte.
        double silence = seconds_since(last_byte);
        EXPECT_GE(silence, c.limit_secs - 0.1);
        EXPECT_LT(silence, c.limit_secs + 0.5);
        break;
      }
      ASSERT_TRUE(piece->has_value());
      last_byte = Clock::now();
    }
  }
}

// At 50 ms per piece the body runs until the one-second body deadline, which gives room for about
// 20 calls at wait_call_ms of 50. The bound of 5 leaves margin for scheduling.
TEST(bounded_http, waiting_requests_call_their_hook_every_few_moments) {
  HostileServer server(HostileMode::TrickleBody, 50);
  auto client = make_curl_client(short_timeouts());
  int calls = 0;
  HttpRequest request = HttpRequest::get(server.url("/token"));
  request.while_waiting = [&calls] { ++calls; };
  auto response = client->send(request);
  ASSERT_TRUE(response);
  (void)response->read_all();
  // About one second of body at one call per 50 ms.
  EXPECT_GE(calls, 5);
}

// Every proxy variable listed points at a server that holds connections, and both no_proxy
// spellings are cleared. A request routed through it would stall, and connections() would be above
// zero.
TEST(bounded_http, loopback_requests_never_go_through_a_proxy) {
  HostileServer proxy(HostileMode::HeldConnection, 50, 3000);
  fakes::FakeIssuer issuer;
  support::ScopedEnv env;
  const std::string proxy_url = proxy.url("");
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "all_proxy", "ALL_PROXY"}) {
    env.set(name, proxy_url);
  }
  env.unset("no_proxy");
  env.unset("NO_PROXY");
  auto client = make_curl_client(short_timeouts());
  auto response = client->send(HttpRequest::get(issuer.url("/.well-known/openid-configuration")));
  ASSERT_TRUE(response) << response.error().description();
  EXPECT_EQ(response->status(), 200);
  EXPECT_EQ(proxy.connections(), 0);
}

TEST(bounded_http, loopback_addresses) {
  struct Case {
    const char* url;
    bool loopback;
  } cases[] = {{"http://127.0.0.1:8080/x", true},
               {"http://127.9.9.9/", true},
               {"http://[::1]:9/", true},
               {"http://LocalHost/", true},
               {"https://auth.example.com/", false},
               {"http://128.0.0.1/", false},
               {"not a url", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(is_loopback_url(c.url), c.loopback);
  }
}

}  // namespace
}  // namespace torv::chatgpt
