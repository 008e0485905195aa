// The loopback receiver on real sockets: binding and its fallback, the wait with its
// 404 answers and its deadline (on a test clock; each connection keeps real time), reading a
// request line that arrives in pieces or runs past the limit, clients that go away or stay silent
// beside the callback, query decoding and the pages' bytes.

#include "torv-llm/chatgpt/signin/callback.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/fake_clock.h"
#include "tests/fakes/loopback_client.h"
#include "tests/fakes/paced_clock.h"

namespace torv::chatgpt {
namespace {

using fakes::RawAnswer;

CallbackListener bind_any() {
  auto listener = bind_callback_listener(0);
  EXPECT_TRUE(listener) << (listener ? "" : listener.error());
  return std::move(listener).value();
}

// Sends `pieces` on one connection from a helper thread; the answer arrives later.
std::future<RawAnswer> send_async(std::uint16_t port, std::vector<std::string> pieces,
                                  int pause_ms = 0) {
  return std::async(std::launch::async, [=] { return fakes::exchange(port, pieces, pause_ms); });
}

std::future<RawAnswer> get_async(std::uint16_t port, const std::string& target) {
  return send_async(port, {fakes::get_request(target)});
}

TEST(callback_listener, busy_port_falls_back_to_one_the_system_chooses) {
  CallbackListener held = bind_any();
  ASSERT_NE(held.port, 0);
  auto second = bind_callback_listener(held.port);
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(second->port, held.port);
  EXPECT_NE(second->port, 0);
}

TEST(callback_listener, other_paths_get_404_and_the_wait_goes_on) {
  CallbackListener listener = bind_any();
  fakes::PacedClock clock;
  CallbackWait wait = start_callback_wait(clock);
  const char* others[] = {"/favicon.ico", "/auth/callback/", "/AUTH/CALLBACK",
                          "http://127.0.0.1/auth/callback?state=s", "/"};
  for (const char* target : others) {
    SCOPED_TRACE(target);
    auto answer = get_async(listener.port, target);
    auto request =
        std::async(std::launch::async, [&] { return wait_for_callback(listener, wait); });
    // The receiver answers the stray request and keeps waiting for the real one.
    RawAnswer got = answer.get();
    EXPECT_EQ(got.status, 404);
    EXPECT_EQ(got.raw, render_callback_page("404 Not Found", "Not found", ""));
    auto real = get_async(listener.port, "/auth/callback?state=s&code=c");
    auto result = request.get();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->params, (QueryParams{{"state", "s"}, {"code", "c"}}));
    write_success_page(result->connection);
    result->connection.close();
    EXPECT_EQ(real.get().status, 200);
  }
  EXPECT_EQ(wait.deadline_ns, kCallbackWaitMs * 1'000'000);  // never moved
}

TEST(callback_listener, request_line_in_two_segments_keeps_state_and_code) {
  CallbackListener listener = bind_any();
  CallbackWait wait = start_callback_wait(system_clock());  // the pause between is real time
  auto answer = send_async(
      listener.port, {"GET /auth/callback?state=abc&co", "de=xyz HTTP/1.1\r\nHost: x\r\n\r\n"}, 50);
  auto result = wait_for_callback(listener, wait);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->params, (QueryParams{{"state", "abc"}, {"code", "xyz"}}));
  result->connection.close();
}

TEST(callback_listener, post_and_bare_path_and_unicode_space) {
  CallbackListener listener = bind_any();
  // Real time: the request without a line end is served when its connection's time is up.
  CallbackWait wait = start_callback_wait(system_clock());
  wait.connection_timeout_ms = 200;
  struct Case {
    const char* name;
    std::string request;
    QueryParams want;
  } cases[] = {
      {"post", "POST /auth/callback?code=1 HTTP/1.1\r\nContent-Length: 0\r\n\r\n", {{"code", "1"}}},
      {"no query", "GET /auth/callback HTTP/1.1\r\n\r\n", {}},
      {"no line feed, runs of white space", "GET \t  /auth/callback?a=b", {{"a", "b"}}},
      {"no-break space separates words",
       "GET\xC2\xA0/auth/callback?x=y HTTP/1.1\r\n\r\n",
       {{"x", "y"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = send_async(listener.port, {c.request});
    auto result = wait_for_callback(listener, wait);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->params, c.want);
    result->connection.close();
    answer.get();
  }
}

TEST(callback_listener, a_request_line_is_cut_at_16_kib) {
  CallbackListener listener = bind_any();
  fakes::PacedClock clock;
  CallbackWait wait = start_callback_wait(clock);
  wait.connection_timeout_ms = 3'600'000;  // only the limit can end this read
  const std::string start = "GET /auth/callback?v=";
  auto answer = send_async(listener.port, {start + std::string(20'000, 'a')});
  auto result = wait_for_callback(listener, wait);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->params.at("v"), std::string(kRequestReadLimit - start.size(), 'a'));
  result->connection.close();
  answer.get();
}

TEST(callback_listener, clients_that_go_away_or_stay_silent_do_not_end_the_wait) {
  CallbackListener listener = bind_any();
  fakes::PacedClock clock;
  CallbackWait wait = start_callback_wait(clock);
  wait.connection_timeout_ms = 1'000;
  // Connects and closes at once; the 404 page then goes to a closed socket, which
  // must not raise SIGPIPE in this process.
  int early = fakes::connect_loopback(listener.port);
  ASSERT_GE(early, 0);
  ::close(early);
  // Sends a request and leaves without reading the answer.
  int gone = fakes::connect_loopback(listener.port);
  ASSERT_GE(gone, 0);
  std::string stray = fakes::get_request("/favicon.ico");
  ASSERT_EQ(::write(gone, stray.data(), stray.size()), static_cast<ssize_t>(stray.size()));
  ::close(gone);
  // Connects and says nothing; the callback behind it does not wait for it. All four are
  // queued before the wait starts, so they are taken in together.
  int silent = fakes::connect_loopback(listener.port);
  ASSERT_GE(silent, 0);
  int real = fakes::connect_loopback(listener.port);
  ASSERT_GE(real, 0);
  std::string callback = fakes::get_request("/auth/callback?code=ok");
  ASSERT_EQ(::write(real, callback.data(), callback.size()), static_cast<ssize_t>(callback.size()));
  auto result = wait_for_callback(listener, wait);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->params, (QueryParams{{"code", "ok"}}));
  result->connection.close();
  ::close(real);
  ASSERT_EQ(wait.open.size(), 1u);  // the silent one, still within its time

  // The wait goes on: once its own time is up, the silent one gets the 404 page.
  auto later = std::async(std::launch::async, [&] { return wait_for_callback(listener, wait); });
  char head[16] = {};
  EXPECT_EQ(::read(silent, head, 12), 12);
  EXPECT_EQ(std::string(head), "HTTP/1.1 404");
  ::close(silent);
  auto last = get_async(listener.port, "/auth/callback?code=last");
  auto second = later.get();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->params, (QueryParams{{"code", "last"}}));
  second->connection.close();
  last.get();
}

TEST(callback_listener, idle_connections_do_not_hold_up_the_callback) {
  CallbackListener listener = bind_any();
  CallbackWait wait = start_callback_wait(system_clock());  // idle ones keep their 5 seconds
  std::vector<int> idle;
  for (int i = 0; i < 40; ++i) {
    idle.push_back(fakes::connect_loopback(listener.port));
    ASSERT_GE(idle.back(), 0);
  }
  auto request = std::async(std::launch::async, [&] { return wait_for_callback(listener, wait); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // all idle ones are taken in
  auto sent = std::chrono::steady_clock::now();
  auto real = get_async(listener.port, "/auth/callback?code=ok");
  auto result = request.get();
  ASSERT_TRUE(result) << result.error();
  write_success_page(result->connection);
  result->connection.close();
  EXPECT_EQ(real.get().status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(1));

  // 41 came in and 32 may stay open: the nine oldest were let go, unanswered.
  EXPECT_EQ(wait.open.size(), 31u);
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    char byte = 0;
    ssize_t got = ::recv(idle[i], &byte, 1, MSG_DONTWAIT);
    if (i < 9) {
      EXPECT_EQ(got, 0);  // closed without a page
    } else {
      EXPECT_TRUE(got < 0 && errno == EAGAIN);  // still open, nothing sent
    }
    ::close(idle[i]);
  }
}

TEST(loopback_connection, writing_to_a_peer_that_left_fails_without_a_signal) {
  auto listener = sys::LoopbackListener::bind(0);
  ASSERT_TRUE(listener);
  int peer = fakes::connect_loopback(*listener->port());
  ASSERT_GE(peer, 0);
  auto accepted = listener->accept();
  ASSERT_TRUE(accepted && *accepted);
  linger reset{1, 0};  // close with a reset, as a browser killing its tab may
  ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(peer);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The first write may meet the reset; the ones after it meet a broken pipe.
  Status last;
  for (int i = 0; i < 3; ++i) last = (*accepted)->write_all(std::string(1000, 'x'));
  EXPECT_FALSE(last);  // reported, and this process is still alive
}

TEST(callback_listener, times_out_after_300_seconds_on_the_clock) {
  CallbackListener listener = bind_any();
  fakes::FakeClock clock;
  CallbackWait wait = start_callback_wait(clock);
  auto result = wait_for_callback(listener, wait);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Timed out waiting for the browser to return.");
  EXPECT_FALSE(listener.socket.is_open());
  ASSERT_EQ(clock.sleeps().size(), 3001u);
  for (std::int64_t ms : clock.sleeps()) ASSERT_EQ(ms, 100);
}

TEST(callback_query, parsing_and_decoding) {
  struct Case {
    const char* query;
    QueryParams want;
  } cases[] = {
      {"state=x&state=y", {{"state", "y"}}},
      {"a=1&&b=2", {{"a", "1"}, {"b", "2"}}},
      {"code", {{"code", ""}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"", {}},
      {"&", {}},
      {"a+b=c+d", {{"a b", "c d"}}},
      {"v=%41%62", {{"v", "Ab"}}},
      {"v=%e2%80%a6", {{"v", "\xE2\x80\xA6"}}},
      {"v=%ff", {{"v", "\xEF\xBF\xBD"}}},
      {"v=%e2%80", {{"v", "\xEF\xBF\xBD"}}},  // one truncated sequence, one replacement
      {"v=%4", {{"v", "%4"}}},
      {"v=%zz", {{"v", "%zz"}}},
      {"v=%+4", {{"v", "% 4"}}},
      {"v=100%", {{"v", "100%"}}},
      {"%26=%3D", {{"&", "="}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(parse_callback_query(c.query), c.want);
  }
}

TEST(callback_pages, exact_bytes_escaping_and_length_in_bytes) {
  EXPECT_EQ(html_escape("a&b<c>d\"e'f&amp;"), "a&amp;b&lt;c&gt;d&quot;e&#39;f&amp;amp;");
  std::string body =
      "<!doctype html><meta charset=utf-8><title>TORV</title><body style=\"font-family:"
      "-apple-system,sans-serif;padding:48px;text-align:center\"><h2>ChatGPT sign-in did not "
      "complete</h2><p>&lt;script&gt; caf\xC3\xA9</p></body>";
  EXPECT_EQ(render_callback_page("400 Bad Request", "ChatGPT sign-in did not complete",
                                 "<script> caf\xC3\xA9"),
            "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r\n"
            "Content-Length: " +
                std::to_string(body.size()) +
                "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n" + body);
}

}  // namespace
}  // namespace torv::chatgpt
