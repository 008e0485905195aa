#pragma once
// The one-shot HTTP receiver behind the sign-in's redirect address
// "http://127.0.0.1:{port}/auth/callback": it waits for the browser's request, hands
// over the decoded query and answers with a small HTML page.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/sys/loopback_listener.h"
#include "torv-llm/chatgpt/runtime.h"

namespace torv::chatgpt {

// The path the issuer sends the browser back to.
inline constexpr std::string_view kCallbackPath = "/auth/callback";
// How long the browser has to come back, from the start of the wait.
inline constexpr std::int64_t kCallbackWaitMs = 300'000;
// The pause between two looks for a waiting connection.
inline constexpr std::int64_t kAcceptPollMs = 100;
// How long one connection may take to deliver its request line, from its accept.
inline constexpr std::int64_t kConnectionTimeoutMs = 5'000;
// The most that is read from one connection.
inline constexpr std::size_t kRequestReadLimit = 16'384;
// The most connections held open at once; a newer one makes the oldest go.
inline constexpr std::size_t kMaxOpenConnections = 32;

// Decoded query parameters; a key given twice keeps its later value.
using QueryParams = std::map<std::string, std::string>;

// The listener of one sign-in and the port it holds.
struct CallbackListener {
  sys::LoopbackListener socket;
  std::uint16_t port = 0;
};

// A request on the callback path: its open connection and its query parameters.
struct CallbackRequest {
  sys::TcpConnection connection;
  QueryParams params;
};

// An accepted connection whose request line is still coming in.
struct PendingConnection {
  sys::TcpConnection connection;
  std::string bytes;  // what arrived so far
  // On the system's monotonic clock, as a socket's receive time-out would be: a browser
  // needs real time to send its request, whatever clock paces the wait.
  std::int64_t deadline_ns = 0;
  bool ended = false;  // the peer closed or the read failed
};

// Where a wait stands: its clock, its fixed deadline and the connections it holds open.
// Connections outlive one call of wait_for_callback, so a forged callback that is turned
// away does not cost the real one, which may already be coming in beside it.
struct CallbackWait {
  Clock* clock = &system_clock();
  std::int64_t deadline_ns = 0;  // on `clock`'s monotonic scale; never extended
  std::int64_t connection_timeout_ms = kConnectionTimeoutMs;
  std::deque<PendingConnection> open;  // oldest first
};

// Returns a wait on `clock` that ends 300 seconds from now.
CallbackWait start_callback_wait(Clock& clock);

// Binds 127.0.0.1 on `callback_port`, else on a port the system chooses.
Result<CallbackListener> bind_callback_listener(std::uint16_t callback_port);

// Serves requests on other paths with the 404 page until one arrives on the callback
// path; fails (closing the listener) at the deadline or when accepting fails. All waiting
// connections are read side by side, each within its own time and size limits, and
// served in the order they were accepted.
Result<CallbackRequest> wait_for_callback(CallbackListener& listener, CallbackWait& wait);

// Returns the whole HTTP response of a page: head and HTML body.
std::string render_callback_page(std::string_view status, std::string_view title,
                                 std::string_view message);
// Writes one page on `connection`; a failed write is ignored.
void write_callback_page(sys::TcpConnection& connection, std::string_view status,
                         std::string_view title, std::string_view message);

// Writes the page that tells the browser the sign-in accepted its answer.
void write_success_page(sys::TcpConnection& connection);
// Writes the page that tells the browser why the sign-in did not complete.
void write_failure_page(sys::TcpConnection& connection, std::string_view message);

// Returns the parameters of a query text ("a=1&b=2"), decoded.
QueryParams parse_callback_query(std::string_view query);
// Returns one key or value decoded: "+" as space, "%XX" as a byte, others kept.
std::string decode_query_component(std::string_view raw);
// Returns `text` with & < > " ' replaced by their HTML character references.
std::string html_escape(std::string_view text);

}  // namespace torv::chatgpt
