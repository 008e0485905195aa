#include "common/sys/loopback_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace torv::sys {

namespace {

// Reads errno when called, so it must come right after the failing system call.
Failure<std::string> os_error() { return fail(std::string(std::strerror(errno))); }

Status set_nonblocking_flag(int fd, bool on) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return os_error();
  // Only O_NONBLOCK changes; the other status flags read back are kept.
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (::fcntl(fd, F_SETFL, flags) < 0) return os_error();
  return {};
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  // Setting -1 lets close, the destructor and move assignment run in any order without closing
  // twice.
  fd = -1;
}

// Polls `fds` for input, retrying when a signal interrupts the wait.
Result<int> poll_input(std::vector<pollfd>& fds, std::int64_t timeout_ms) {
  int ready = 0;
  do {
    // A negative timeout becomes 0, a check that returns at once instead of a wait without end.
    ready = ::poll(fds.data(), fds.size(), static_cast<int>(timeout_ms < 0 ? 0 : timeout_ms));
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return os_error();
  return ready;
}

}  // namespace

Result<std::vector<bool>> poll_readable(const std::vector<const TcpConnection*>& connections,
                                        std::int64_t timeout_ms) {
  std::vector<pollfd> fds;
  fds.reserve(connections.size());
  // There is one pollfd per connection, in the same order, so readable[i] answers for
  // connections[i].
  for (const TcpConnection* c : connections) fds.push_back(pollfd{c->fd_, POLLIN, 0});
  TORV_TRY(poll_input(fds, timeout_ms));
  std::vector<bool> readable;
  readable.reserve(fds.size());
  // A hang-up or an error also ends a read at once, so it counts as readable.
  for (const pollfd& p : fds) readable.push_back((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0);
  return readable;
}

TcpConnection::TcpConnection(TcpConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
  if (this != &other) {
    close_fd(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

TcpConnection::~TcpConnection() { close_fd(fd_); }

void TcpConnection::close() { close_fd(fd_); }

Status TcpConnection::set_blocking() { return set_nonblocking_flag(fd_, false); }

Result<std::size_t> TcpConnection::read_some(std::string& buffer, std::size_t max,
                                             std::int64_t timeout_ms) {
  // A `max` of 0 returns at once, without polling.
  if (max == 0) return std::size_t{0};
  std::vector<pollfd> fds{pollfd{fd_, POLLIN, 0}};
  TORV_ASSIGN(int ready, poll_input(fds, timeout_ms));
  // A timeout returns 0, the same as the end of the stream.
  if (ready == 0) return std::size_t{0};
  std::size_t old = buffer.size();
  // Grows `buffer` by `max` so recv writes in place; it is cut back to the bytes received, or to
  // the old size on error.
  buffer.resize(old + max);
  ssize_t got = 0;
  do {
    got = ::recv(fd_, buffer.data() + old, max, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    buffer.resize(old);
    return os_error();
  }
  buffer.resize(old + static_cast<std::size_t>(got));
  return static_cast<std::size_t>(got);
}

Status TcpConnection::write_all(std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL: a browser that closed the tab must not end this process with SIGPIPE.
    ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return os_error();
    }
    // send may take only part of `data`; the rest goes on the next pass.
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

Result<LoopbackListener> LoopbackListener::bind(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return os_error();
  // Wrapping fd now means each early return below closes it through the destructor.
  LoopbackListener listener(fd);
  // Lets a new run take the port while an old connection of it lingers in TIME_WAIT;
  // two live listeners still cannot share it.
  int on = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  // INADDR_LOOPBACK, in network byte order, so only local clients can connect.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) return os_error();
  if (::listen(fd, SOMAXCONN) < 0) return os_error();
  return listener;
}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  if (this != &other) {
    close_fd(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

LoopbackListener::~LoopbackListener() { close_fd(fd_); }

void LoopbackListener::close() { close_fd(fd_); }

Result<std::uint16_t> LoopbackListener::port() const {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) < 0) return os_error();
  // After bind(0), this is how the caller learns the port the system picked.
  return static_cast<std::uint16_t>(ntohs(addr.sin_port));
}

Status LoopbackListener::set_nonblocking() { return set_nonblocking_flag(fd_, true); }

Result<std::optional<TcpConnection>> LoopbackListener::accept() {
  while (true) {
    // accept4 sets close-on-exec on the new socket in the same call that creates it.
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return std::optional<TcpConnection>(TcpConnection(fd));
    if (errno == EINTR) continue;
    // A peer that gave up before it was accepted is no failure of the listener.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) {
      return std::optional<TcpConnection>();
    }
    return os_error();
  }
}

}  // namespace torv::sys
