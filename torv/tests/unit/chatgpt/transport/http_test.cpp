// The connector's HTTP client against a local server: the address rule, form bodies,
// failure descriptions, streamed bodies, redirects that are not followed and the silence
// time-out.

#include "torv-llm/chatgpt/transport/http.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace torv::chatgpt {
namespace {

// A plain httplib server on 127.0.0.1 with a port chosen by the system.
class LocalServer {
 public:
  // bind_to_any_port picks a free port before the thread starts, so url() works at once. The wait
  // on is_running makes the constructor return only after listen_after_bind is serving.
  LocalServer() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop must come before join, because listen_after_bind blocks the thread until the server is
  // stopped.
  ~LocalServer() {
    server_.stop();
    thread_.join();
  }
  httplib::Server& server() { return server_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

// Returns an address on 127.0.0.1 whose port nothing listens on (bound, then released).
std::string closed_url() {
  // Binding to port 0 lets the system pick a free port, and getsockname reads it back. Closing the
  // socket then leaves nothing listening there, so a connection to the returned url is refused.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";
}

// Spaces become '+'. Letters, digits, '*', '-', '.' and '_' stay as they are. Every other byte is
// percent-encoded one by one, including '~', '!', '&', '=' and each byte of multi-byte input.
TEST(http, form_encoding_follows_the_url_standard) {
  FormFields fields{{"grant_type", "refresh_token"},
                    {"resource", "https://api.example.com/v1"},
                    {"odd", "a b~*-._!\xC3\xA9&="}};
  EXPECT_EQ(form_encode(fields),
            "grant_type=refresh_token&resource=https%3A%2F%2Fapi.example.com%2Fv1"
            "&odd=a+b%7E*-._%21%C3%A9%26%3D");
}

// Each kind has a fixed phrase, with " for url (...)" added only when a url is present. Status
// errors add the reason phrase when one is known, and only 400 to 499 is called a client error, so
// 302 reads as a server error. A Redirect with a status prints it, plus " to" and the location
// when one is given, and omits the url.
TEST(http, failure_descriptions) {
  struct Case {
    HttpError error;
    std::string want;
  } cases[] = {
      {{HttpErrorKind::Builder, 0, std::string("http://x/")}, "builder error for url (http://x/)"},
      {{HttpErrorKind::Request, 0, std::string("https://a/b")},
       "error sending request for url (https://a/b)"},
      {{HttpErrorKind::Redirect, 0, std::nullopt}, "error following redirect"},
      {{HttpErrorKind::Body, 0, std::nullopt}, "request or response body error"},
      {{HttpErrorKind::Decode, 0, std::nullopt}, "error decoding response body"},
      {{HttpErrorKind::Upgrade, 0, std::nullopt}, "error upgrading connection"},
      {{HttpErrorKind::Status, 404, std::string("https://a/b")},
       "HTTP status client error (404 Not Found) for url (https://a/b)"},
      {{HttpErrorKind::Status, 503, std::nullopt},
       "HTTP status server error (503 Service Unavailable)"},
      {{HttpErrorKind::Status, 599, std::nullopt}, "HTTP status server error (599)"},
      {{HttpErrorKind::Status, 302, std::nullopt}, "HTTP status server error (302 Found)"},
      {{HttpErrorKind::Status, 499, std::nullopt}, "HTTP status client error (499)"},
      {{HttpErrorKind::Redirect, 302, std::string("https://a/b"), std::string("https://c/")},
       "redirect not followed: 302 to https://c/"},
      {{HttpErrorKind::Redirect, 300, std::string("https://a/b")}, "redirect not followed: 300"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.error.description(), c.want);
  }
  // to_network_error and to_unexpected_error prefix the description with "Network error: " and
  // "Unexpected response: ". to_send_error picks between them by kind: a Redirect goes to the
  // unexpected branch, a Request to the network one.
  auto network = to_network_error(HttpError{HttpErrorKind::Request, 0, std::string("https://a")});
  EXPECT_EQ(connector_error_text(network),
            "Network error: error sending request for url (https://a)");
  EXPECT_EQ(connector_error_text(to_unexpected_error(HttpError{HttpErrorKind::Decode, 0, {}})),
            "Unexpected response: error decoding response body");
  // Sending a redirected request again would only meet the redirect again.
  HttpError moved{HttpErrorKind::Redirect, 307, std::string("https://a"), std::string("/x")};
  EXPECT_EQ(connector_error_text(to_send_error(moved)),
            "Unexpected response: redirect not followed: 307 to /x");
  EXPECT_EQ(to_send_error(HttpError{HttpErrorKind::Request, 0, {}}).kind(),
            ConnectorError::Kind::Network);
}

// The scheme matches without case. Plain http is allowed only for hosts that are exactly loopback,
// so names that merely start with a loopback host are refused. Other schemes, unparsable text and
// the empty string are refused too.
TEST(http, address_rule_allows_https_and_loopback_http_only) {
  struct Case {
    std::string url;
    bool allowed;
  } cases[] = {
      {"https://auth.example.com/.well-known/openid-configuration", true},
      {"HTTPS://auth.example.com/x", true},
      {"http://127.0.0.1:8080/x", true},
      {"http://127.9.8.7/x", true},
      {"http://[::1]:99/x", true},
      {"http://localhost:5/x", true},
      {"http://LocalHost/x", true},
      {"http://example.com/x", false},
      {"http://128.0.0.1/x", false},
      {"http://10.0.0.1/x", false},
      {"http://127.0.0.1.example.com/x", false},
      {"http://localhost.example.com/x", false},
      {"http://[::2]/x", false},
      {"ftp://127.0.0.1/x", false},
      {"file:///etc/passwd", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(is_allowed_url(c.url), c.allowed);
  }
}

// The address rule is applied inside send before any connection is made, so the refused url comes
// back as a Builder error that names it.
TEST(http, refused_address_fails_as_builder_error_before_sending) {
  auto got = default_http_client().send(HttpRequest::get("http://example.com/token"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().description(), "builder error for url (http://example.com/token)");
}

// post_form sets the form content type and encodes its fields the same way form_encode does, so "1
// 2" becomes "1+2". bearer adds the Authorization header. Response header lookup ignores case, and
// an absent header gives an empty optional.
TEST(http, get_and_post_reach_the_server_with_headers_and_body) {
  LocalServer local;
  std::string seen_type, seen_auth, seen_body;
  // The handler runs on the server thread. The captured strings are compared only after send and
  // read_all have returned.
  local.server().Post("/form", [&](const httplib::Request& req, httplib::Response& res) {
    seen_type = req.get_header_value("Content-Type");
    seen_auth = req.get_header_value("Authorization");
    seen_body = req.body;
    res.set_header("X-Request-Id", "req-7");
    res.set_content("{\"ok\":true}", "application/json");
  });
  auto request = HttpRequest::post_form(local.url("/form"), {{"a", "1 2"}, {"b", "x"}});
  request.bearer("secret-token");
  auto got = default_http_client().send(request);
  ASSERT_TRUE(got) << got.error().description();
  EXPECT_EQ(got->status(), 200);
  EXPECT_EQ(got->header("x-request-id").value_or(""), "req-7");
  EXPECT_FALSE(got->header("X-Missing"));
  auto body = got->read_all();
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, "{\"ok\":true}");
  EXPECT_EQ(seen_type, "application/x-www-form-urlencoded");
  EXPECT_EQ(seen_auth, "Bearer secret-token");
  EXPECT_EQ(seen_body, "a=1+2&b=x");
}

// An error status such as 404 still yields a response, and the caller judges it with is_success
// and status_error. A 3xx answer instead makes send fail with a Redirect error without following
// it, which target_hits staying 0 confirms.
TEST(http, error_status_is_an_answer_and_redirects_fail_unfollowed) {
  LocalServer local;
  int target_hits = 0;
  local.server().Get("/moved", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(local.url("/target"));
  });
  local.server().Get("/nowhere", [](const httplib::Request&, httplib::Response& res) {
    res.status = 303;  // a redirect that names no place
  });
  local.server().Get("/target",
                     [&](const httplib::Request&, httplib::Response&) { ++target_hits; });
  local.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("{\"error\":\"nope\"}", "application/json");
  });
  auto moved = default_http_client().send(HttpRequest::get(local.url("/moved")));
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().kind, HttpErrorKind::Redirect);
  EXPECT_EQ(moved.error().description(), "redirect not followed: 302 to " + local.url("/target"));
  EXPECT_EQ(target_hits, 0);
  // With no Location header the description ends at the status.
  auto nowhere = default_http_client().send(HttpRequest::get(local.url("/nowhere")));
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().description(), "redirect not followed: 303");
  auto missing = default_http_client().send(HttpRequest::get(local.url("/missing")));
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->is_success());
  EXPECT_EQ(missing->status_error().description(),
            "HTTP status client error (404 Not Found) for url (" + local.url("/missing") + ")");
  EXPECT_EQ(missing->read_all().value(), "{\"error\":\"nope\"}");
}

// The first read_chunk returns the first piece while the server is still sleeping. A successful
// read that holds no value marks the end of the stream.
TEST(http, streamed_body_arrives_piece_by_piece) {
  LocalServer local;
  local.server().Get("/events", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/event-stream", [](size_t, httplib::DataSink& sink) {
      sink.write("data: one\n\n", 11);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      sink.write("data: two\n\n", 11);
      sink.done();
      return true;
    });
  });
  auto got = default_http_client().send(HttpRequest::get(local.url("/events")));
  ASSERT_TRUE(got);
  auto first = got->read_chunk();
  ASSERT_TRUE(first && first->has_value());
  EXPECT_EQ(**first, "data: one\n\n");  // before the server sent the rest
  std::string rest;
  while (true) {
    auto piece = got->read_chunk();
    ASSERT_TRUE(piece);
    if (!piece->has_value()) break;
    rest += **piece;
  }
  EXPECT_EQ(rest, "data: two\n\n");
}

// A refused connection surfaces from send as a Request error that names the url.
TEST(http, unanswered_request_fails_as_sending_error) {
  std::string url = closed_url();
  auto got = default_http_client().send(HttpRequest::get(url));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().description(), "error sending request for url (" + url + ")");
}

TEST(http, stalled_head_and_stalled_body_time_out) {
  LocalServer local;
  local.server().Get("/silent", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    res.set_content("late", "text/plain");
  });
  local.server().Get("/stall", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
      sink.write("s", 1);  // one byte, then a silence longer than the limit
      std::this_thread::sleep_for(std::chrono::milliseconds(4000));
      sink.done();
      return true;
    });
  });
  // Both handlers fall silent for longer than the one-second limit given here. /silent fails send
  // with a Request error before any head arrives. /stall fails read_all after one byte, with a
  // body error description that carries no url.
  auto client = make_curl_client(HttpTimeouts{5, 1});
  auto silent = client->send(HttpRequest::get(local.url("/silent")));
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().kind, HttpErrorKind::Request);

  auto stall = client->send(HttpRequest::get(local.url("/stall")));
  ASSERT_TRUE(stall);
  auto body = stall->read_all();
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().description(), "request or response body error");
}

}  // namespace
}  // namespace torv::chatgpt
