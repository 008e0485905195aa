/*
 * Runs a raw-socket HTTP server on a loopback port that misbehaves in the way mode_ chooses. One
 * background thread polls the listener every 20 ms, takes one connection at a time as
 * non-blocking, sets a per-connection give-up deadline, reads the request head and then answers by
 * mode before closing the socket. Every wait and send checks stop_ and that deadline, so the
 * destructor's stop_ and join end the thread within about one poll interval plus any gap sleep.
 */
#include "tests/fakes/hostile_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace torv::fakes {

namespace {

constexpr int kPollMs = 20;

}  // namespace

HostileServer::HostileServer(HostileMode mode, int gap_ms, int give_up_ms)
    : mode_(mode), gap_ms_(gap_ms), give_up_ms_(give_up_ms) {
  // addr stays zeroed apart from family and address, so the bind asks for port 0 and getsockname
  // reads back the port the system chose; any failing step aborts.
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::fprintf(stderr, "hostile server: cannot listen on 127.0.0.1\n");
    std::abort();
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

HostileServer::~HostileServer() {
  // Setting stop_ makes serve, the head read and send_bytes all return within one kPollMs, so the
  // join below can finish.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
}

std::string HostileServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool HostileServer::wait_ms(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  return ::poll(&p, 1, ms) > 0;
}

void HostileServer::serve() {
  while (!stop_) {
    if (!wait_ms(listener_, POLLIN, kPollMs)) continue;
    // Connections are served strictly one after another; a second client waits in the backlog of
    // 16 until the current answer ends.
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    ++connections_;
    // With give_up_ms 500, every send and the hold on this connection stop 500 ms after it was
    // accepted.
    give_up_at_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(give_up_ms_);
    answer(fd);
    ::close(fd);
  }
}

// Sends all of `data` unless the client hangs up or the server stops.
bool HostileServer::send_bytes(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // Checked before each wait, so a client that stops reading cannot keep the thread past the
    // deadline.
    if (stop_ || std::chrono::steady_clock::now() > give_up_at_) return false;
    if (!wait_ms(fd, POLLOUT, kPollMs)) continue;
    ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
    // The socket is non-blocking, so EAGAIN and EINTR are retried; zero or any other error counts
    // as a hang-up, and MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
    // Bytes sent in TrickleHead mode are not added to bytes_sent_.
    if (mode_ != HostileMode::TrickleHead) bytes_sent_ += static_cast<std::uint64_t>(n);
  }
  return true;
}

void HostileServer::answer(int fd) {
  // The request head is read (and dropped) first, so the client sees its request taken.
  std::string request;
  char buf[4096];
  // Stops at the blank line ending the head, at 65536 bytes or on stop_; any body is left unread,
  // and a closed or failed recv ends the connection unanswered.
  while (!stop_ && request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    if (!wait_ms(fd, POLLIN, kPollMs)) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
    if (n > 0) request.append(buf, static_cast<std::size_t>(n));
  }
  const std::string open = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
  const auto gap = [this] { std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms_)); };
  switch (mode_) {
    case HostileMode::EndlessBody:
    case HostileMode::HugeLength: {
      std::string head = open + "Connection: close\r\n";
      // Both modes then send 64 KiB runs of 'A' inside a JSON string that never closes, until a
      // send fails; only HugeLength announces a length far beyond what is sent.
      if (mode_ == HostileMode::HugeLength) head += "Content-Length: 4294967296\r\n";
      head += "\r\n{\"x\":\"";
      if (!send_bytes(fd, head.data(), head.size())) return;
      const std::string chunk(1 << 16, 'A');
      while (send_bytes(fd, chunk.data(), chunk.size())) {
      }
      return;
    }
    case HostileMode::TrickleBody: {
      // Headers are complete, then one body byte follows every gap_ms.
      std::string head = open + "Connection: close\r\n\r\n";
      if (!send_bytes(fd, head.data(), head.size())) return;
      while (send_bytes(fd, "A", 1)) gap();
      return;
    }
    case HostileMode::TrickleHead: {
      // The headers never end: one 'X' follows every gap_ms after the status line and content
      // type.
      if (!send_bytes(fd, open.data(), open.size())) return;
      while (send_bytes(fd, "X", 1)) gap();
      return;
    }
    case HostileMode::HeldConnection:
      // Held until the client gives up (its read ends) or the server stops.
      while (!stop_ && std::chrono::steady_clock::now() < give_up_at_) {
        // Nothing is sent; recv only notices the client closing, and any data it brings is
        // dropped.
        if (!wait_ms(fd, POLLIN, kPollMs)) continue;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
      }
      return;
  }
}

}  // namespace torv::fakes
