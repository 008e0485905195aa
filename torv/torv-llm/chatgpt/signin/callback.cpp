#include "torv-llm/chatgpt/signin/callback.h"

#include <optional>
#include <utility>
#include <vector>

#include "common/sys/process.h"
#include "common/text.h"

namespace torv::chatgpt {

namespace {

constexpr std::string_view kNotFoundStatus = "404 Not Found";

// Returns the words of `line`, separated by runs of Unicode white space.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t start = std::string_view::npos;
  size_t i = 0;
  while (i < line.size()) {
    size_t len = text::utf8_sequence_length(line.substr(i));
    bool space = len > 0 && text::is_unicode_whitespace(text::decode_utf8(line.substr(i), len));
    if (len == 0) len = 1;
    if (space && start != std::string_view::npos) {
      out.push_back(line.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  if (start != std::string_view::npos) out.push_back(line.substr(start));
  return out;
}

// Returns the target of a request: the second word of its first line.
std::string request_target(const std::string& request) {
  std::string_view line(request);
  size_t lf = line.find('\n');
  if (lf != std::string_view::npos) {
    line = line.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  std::vector<std::string_view> parts = words(line);
  return parts.size() < 2 ? std::string() : std::string(parts[1]);
}

// Takes the connections waiting at the listener; the oldest open ones go when there are
// too many. One round takes no more than can be kept, so that a flood of connections
// cannot keep the loop from reading the ones it holds.
Status accept_waiting(sys::LoopbackListener& socket, CallbackWait& wait) {
  for (std::size_t taken = 0; taken < kMaxOpenConnections; ++taken) {
    TORV_ASSIGN(std::optional<sys::TcpConnection> accepted, socket.accept());
    if (!accepted) return {};
    (void)accepted->set_blocking();
    std::int64_t deadline = sys::monotonic_ns() + wait.connection_timeout_ms * 1'000'000;
    wait.open.push_back(PendingConnection{std::move(*accepted), "", deadline, false});
    if (wait.open.size() > kMaxOpenConnections) wait.open.pop_front();
  }
  return {};
}

// Returns true once nothing more is read from `pending`: its request line is complete,
// the limit is reached, the peer closed or its time is up.
bool is_finished(const PendingConnection& pending, std::int64_t now_ns) {
  return pending.ended || pending.bytes.size() >= kRequestReadLimit ||
         pending.bytes.find('\n') != std::string::npos || now_ns >= pending.deadline_ns;
}

// Appends what has arrived on the open connections, without waiting for more.
Status read_arrived(CallbackWait& wait) {
  std::vector<const sys::TcpConnection*> watched;
  watched.reserve(wait.open.size());
  for (const PendingConnection& pending : wait.open) watched.push_back(&pending.connection);
  if (watched.empty()) return {};
  TORV_ASSIGN(std::vector<bool> readable, sys::poll_readable(watched, 0));
  for (std::size_t i = 0; i < readable.size(); ++i) {
    PendingConnection& pending = wait.open[i];
    if (!readable[i] || pending.ended) continue;
    auto got =
        pending.connection.read_some(pending.bytes, kRequestReadLimit - pending.bytes.size(), 0);
    // A failed read ends the connection with what came so far, as a closed one does.
    if (!got || *got == 0) pending.ended = true;
  }
  return {};
}

// Serves the finished connections, oldest first: a request on another path gets the 404
// page; the first on the callback path is handed over.
std::optional<CallbackRequest> serve_finished(CallbackWait& wait) {
  std::int64_t now_ns = sys::monotonic_ns();
  for (auto it = wait.open.begin(); it != wait.open.end();) {
    if (!is_finished(*it, now_ns)) {
      ++it;
      continue;
    }
    PendingConnection done = std::move(*it);
    it = wait.open.erase(it);
    std::string target = request_target(text::lossy_utf8(done.bytes));
    size_t question = target.find('?');
    std::string_view path = std::string_view(target).substr(0, question);
    if (path != kCallbackPath) {
      write_callback_page(done.connection, kNotFoundStatus, "Not found", "");
      continue;  // the connection closes as `done` goes out of scope
    }
    std::string_view query;
    if (question != std::string::npos) query = std::string_view(target).substr(question + 1);
    return CallbackRequest{std::move(done.connection), parse_callback_query(query)};
  }
  return std::nullopt;
}

// Ends a wait that failed: the listener and every connection still open are closed.
Failure<std::string> end_wait(CallbackListener& listener, CallbackWait& wait, std::string error) {
  listener.socket.close();
  wait.open.clear();
  return fail(std::move(error));
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

CallbackWait start_callback_wait(Clock& clock) {
  CallbackWait wait;
  wait.clock = &clock;
  wait.deadline_ns = clock.monotonic_ns() + kCallbackWaitMs * 1'000'000;
  return wait;
}

Result<CallbackListener> bind_callback_listener(std::uint16_t callback_port) {
  auto bound = sys::LoopbackListener::bind(callback_port);
  if (!bound) {
    bound = sys::LoopbackListener::bind(0);
    if (!bound) return fail("cannot listen on 127.0.0.1: " + bound.error());
  }
  sys::LoopbackListener socket = std::move(bound).value();
  TORV_ASSIGN(std::uint16_t port, socket.port());
  return CallbackListener{std::move(socket), port};
}

Result<CallbackRequest> wait_for_callback(CallbackListener& listener, CallbackWait& wait) {
  if (auto nonblocking = listener.socket.set_nonblocking(); !nonblocking) {
    return end_wait(listener, wait, nonblocking.error());
  }
  while (true) {
    if (wait.clock->monotonic_ns() > wait.deadline_ns) {
      return end_wait(listener, wait, "Timed out waiting for the browser to return.");
    }
    if (auto accepted = accept_waiting(listener.socket, wait); !accepted) {
      return end_wait(listener, wait, accepted.error());
    }
    if (auto read = read_arrived(wait); !read) return end_wait(listener, wait, read.error());
    if (auto request = serve_finished(wait)) return std::move(*request);
    wait.clock->sleep_ms(kAcceptPollMs);
  }
}

std::string render_callback_page(std::string_view status, std::string_view title,
                                 std::string_view message) {
  std::string body =
      "<!doctype html><meta charset=utf-8><title>TORV</title><body style=\""
      "font-family:-apple-system,sans-serif;padding:48px;text-align:center\"><h2>";
  body += html_escape(title);
  body += "</h2><p>";
  body += html_escape(message);
  body += "</p></body>";
  std::string page = "HTTP/1.1 " + std::string(status) + "\r\n";
  page += "Content-Type: text/html; charset=utf-8\r\n";
  page += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  page += "Connection: close\r\nCache-Control: no-store\r\n\r\n";
  page += body;
  return page;
}

void write_callback_page(sys::TcpConnection& connection, std::string_view status,
                         std::string_view title, std::string_view message) {
  (void)connection.write_all(render_callback_page(status, title, message));
}

void write_success_page(sys::TcpConnection& connection) {
  write_callback_page(connection, "200 OK", "Connected to ChatGPT",
                      "You can close this tab and return to TORV.");
}

void write_failure_page(sys::TcpConnection& connection, std::string_view message) {
  write_callback_page(connection, "400 Bad Request", "ChatGPT sign-in did not complete", message);
}

QueryParams parse_callback_query(std::string_view query) {
  QueryParams params;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    std::string_view key = piece.substr(0, eq);
    std::string_view value =
        eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    params[decode_query_component(key)] = decode_query_component(value);
  }
  return params;
}

std::string decode_query_component(std::string_view raw) {
  std::string bytes;
  bytes.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 &&
               hex_value(raw[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  return text::lossy_utf8(bytes);
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace torv::chatgpt
