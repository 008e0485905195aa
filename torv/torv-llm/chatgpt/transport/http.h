#pragma once
// HTTP for the connector: one transfer per request, HTTPS only (plain http only to
// loopback hosts, for local test servers, never through a proxy), no redirects, and
// 60-second bounds: on the connection, on the wait for the whole head, on any silence
// (no byte received) while waiting for data, and on reading a body whole, however
// slowly it trickles in. Callers go through HttpClient so tests can swap the transport.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "torv-llm/chatgpt/config.h"

namespace torv::chatgpt {

// The stage at which a request failed; each kind has its own description.
enum class HttpErrorKind { Builder, Request, Redirect, Body, Decode, Upgrade, Status };

// A failed request, an unreadable body, a rejected status or a redirect not followed.
struct HttpError {
  HttpErrorKind kind = HttpErrorKind::Request;
  int status = 0;                  // the rejected status, or the redirect's 3xx status
  std::optional<std::string> url;  // the request's address, when known
  std::optional<std::string> location = std::nullopt;  // where a redirect pointed, if it said
  // Returns the one-line description, e.g. "HTTP status client error (404 Not Found) for url (u)"
  // or "redirect not followed: 302 to https://elsewhere/".
  std::string description() const;
};

// Returns the standard reason phrase of `status`, or "" when it has none.
std::string_view reason_phrase(int status);

// Returns "{status} {reason}", with "<unknown status code>" for a status that has no reason.
std::string status_with_reason(int status);

// Returns a Network error whose detail is the client's description of `error`.
ConnectorError to_network_error(HttpError error);
// Returns an Unexpected error whose detail is the client's description of `error`.
ConnectorError to_unexpected_error(HttpError error);
// Returns the error of a request that brought no usable answer: Unexpected for a redirect
// (an answer that a second request would only meet again), else Network.
ConnectorError to_send_error(HttpError error);

// One header line of a request or a response.
struct HttpHeader {
  std::string name;
  std::string value;
};

// Name-value pairs of a form body, in the order they are sent.
using FormFields = std::vector<std::pair<std::string, std::string>>;

// Returns `fields` in the application/x-www-form-urlencoded serialisation (space as "+").
std::string form_encode(const FormFields& fields);

// One request: method, address, headers and body.
struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeader> headers;
  std::string body;
  // Runs every few seconds while the transport waits for this request's head or body.
  std::function<void()> while_waiting;

  // Returns a GET request for `url`.
  static HttpRequest get(std::string url);
  // Returns a POST request with `fields` as a form body.
  static HttpRequest post_form(std::string url, const FormFields& fields);
  // Returns a POST request with `json` as its body.
  static HttpRequest post_json(std::string url, std::string json);
  // Adds "Authorization: Bearer {token}".
  HttpRequest& bearer(std::string_view token);
  // Adds one header.
  HttpRequest& header(std::string name, std::string value);
};

// Checks the address rule: https to any host, or http to 127.0.0.0/8, ::1 or localhost.
Result<void, HttpError> check_url(const std::string& url);

// Returns true when `url` passes the address rule.
bool is_allowed_url(const std::string& url);
// Returns true when `url` names a loopback host, which is never reached through a proxy.
bool is_loopback_url(const std::string& url);

// Delivers a response body piece by piece.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // Returns the next piece of the body (never empty), or none at its end.
  virtual Result<std::optional<std::string>, HttpError> next() = 0;
  // Starts the one deadline within which the rest of the body must arrive.
  virtual void start_whole_read() {}
};

// The most an issuer answer (discovery, key set, token, revocation) may hold.
inline constexpr std::size_t kIssuerBodyLimit = std::size_t{1} << 20;

// A response whose head has arrived; the body is read on demand, or never.
class HttpResponse {
 public:
  // Holds a response head and the source of its body.
  HttpResponse(int status, std::vector<HttpHeader> headers, std::string url,
               std::unique_ptr<BodySource> body);

  // Returns the status code.
  int status() const { return status_; }
  // Returns true for a status from 200 to 299.
  bool is_success() const { return status_ >= 200 && status_ <= 299; }
  // Returns the request's address.
  const std::string& url() const { return url_; }
  // Returns the first header named `name` (letter case ignored), or none.
  std::optional<std::string> header(std::string_view name) const;
  // Returns the next piece of the body, or none at its end.
  Result<std::optional<std::string>, HttpError> read_chunk();
  // Reads the rest of the body within one deadline; a body longer than `limit` bytes (or
  // announced so) fails as a body error, before it fills memory.
  Result<std::string, HttpError> read_all(std::size_t limit = kIssuerBodyLimit);
  // Reads the rest of the body like read_all, as text: each ill-formed UTF-8 sequence
  // becomes U+FFFD, so one bad byte does not cost the rest of the message.
  Result<std::string, HttpError> read_text(std::size_t limit);
  // Returns the rejected-status error of this response, naming its address.
  HttpError status_error() const;

 private:
  int status_;
  std::vector<HttpHeader> headers_;
  std::string url_;
  std::unique_ptr<BodySource> body_;
};

// Returns a response whose body is the fixed text `body` (for stubs).
HttpResponse make_response(int status, std::string url, std::string body,
                           std::vector<HttpHeader> headers = {});

// Sends requests; each call is one request on a connection of its own.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends `request` and returns once the response head has arrived; a 3xx answer is
  // not followed and fails as a Redirect.
  virtual Result<HttpResponse, HttpError> send(const HttpRequest& request) const = 0;
};

// Time-outs of the libcurl client.
struct HttpTimeouts {
  long connect_secs = 60;    // to establish the connection (TLS included)
  long stall_secs = 60;      // with no byte received, before the head or in a read of the body
  long head_secs = 60;       // from sending to the whole head of the answer
  long body_secs = 60;       // for a body read whole, however fast its bytes trickle in
  long wait_call_ms = 5000;  // between two calls of a request's while_waiting
};

// Returns a libcurl client with `timeouts`, verifying peers with the system's CA bundle.
std::unique_ptr<HttpClient> make_curl_client(HttpTimeouts timeouts = {});

// Returns the process-wide libcurl client with the connector's 60-second time-outs.
const HttpClient& default_http_client();

}  // namespace torv::chatgpt
