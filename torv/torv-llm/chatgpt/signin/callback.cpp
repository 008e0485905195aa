#include "torv-llm/chatgpt/signin/callback.h"

#include <utility>
#include <vector>

#include "common/sys/process.h"
#include "common/text.h"

namespace torv::chatgpt {

namespace {

constexpr std::string_view kNotFoundStatus = "404 Not Found";

// Reads until the request line is complete: a request line that arrives in several TCP
// segments must not lose its end, the state or the code with it.
std::string read_request_head(sys::TcpConnection& connection, std::int64_t timeout_ms) {
  std::string bytes;
  std::int64_t deadline = sys::monotonic_ns() + timeout_ms * 1'000'000;
  while (bytes.size() < kRequestReadLimit && bytes.find('\n') == std::string::npos) {
    std::int64_t left_ms = (deadline - sys::monotonic_ns()) / 1'000'000;
    if (left_ms <= 0) break;
    auto got = connection.read_some(bytes, kRequestReadLimit - bytes.size(), left_ms);
    if (!got || *got == 0) break;  // closed, failed or silent: what came so far is all
  }
  return bytes;
}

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

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

CallbackWait start_callback_wait(Clock& clock) {
  return CallbackWait{&clock, clock.monotonic_ns() + kCallbackWaitMs * 1'000'000};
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

Result<CallbackRequest> wait_for_callback(CallbackListener& listener, const CallbackWait& wait) {
  sys::LoopbackListener& socket = listener.socket;
  if (auto nonblocking = socket.set_nonblocking(); !nonblocking) {
    socket.close();
    return fail(nonblocking.error());
  }
  while (true) {
    if (wait.clock->monotonic_ns() > wait.deadline_ns) {
      socket.close();
      return fail("Timed out waiting for the browser to return.");
    }
    auto accepted = socket.accept();
    if (!accepted) {
      socket.close();
      return fail(std::move(accepted).error());
    }
    if (!*accepted) {
      wait.clock->sleep_ms(kAcceptPollMs);
      continue;
    }
    sys::TcpConnection connection = std::move(**accepted);
    (void)connection.set_blocking();
    std::string request =
        text::lossy_utf8(read_request_head(connection, wait.connection_timeout_ms));
    std::string target = request_target(request);
    size_t question = target.find('?');
    std::string_view path = std::string_view(target).substr(0, question);
    if (path != kCallbackPath) {
      write_callback_page(connection, kNotFoundStatus, "Not found", "");
      continue;  // the connection closes as it goes out of scope
    }
    std::string_view query;
    if (question != std::string::npos) query = std::string_view(target).substr(question + 1);
    return CallbackRequest{std::move(connection), parse_callback_query(query)};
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
