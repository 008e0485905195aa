#pragma once
// TCP on the IPv4 loopback interface: a listener bound to 127.0.0.1 and the
// connections it accepts. Errors are the operating system's texts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace torv::sys {

class TcpConnection;

// Returns, for each of `connections`, whether a read would not block now (bytes, the end
// of the stream or an error wait there); waits at most `timeout_ms` for the first of them.
Result<std::vector<bool>> poll_readable(const std::vector<const TcpConnection*>& connections,
                                        std::int64_t timeout_ms);

// One accepted TCP connection; closed when destroyed.
class TcpConnection {
 public:
  // Takes ownership of the connected socket `fd`.
  explicit TcpConnection(int fd) : fd_(fd) {}
  TcpConnection(TcpConnection&& other) noexcept;
  TcpConnection& operator=(TcpConnection&& other) noexcept;
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;
  ~TcpConnection();

  // Switches the socket to blocking mode.
  Status set_blocking();
  // Appends what arrives within `timeout_ms` (at most `max` bytes) to `buffer`; returns
  // the number of bytes added, 0 at the end of the stream or when nothing came in time.
  Result<std::size_t> read_some(std::string& buffer, std::size_t max, std::int64_t timeout_ms);
  // Writes all of `data`; a peer that has gone away is an error, never a signal.
  Status write_all(std::string_view data);
  // Closes the connection now.
  void close();

 private:
  friend Result<std::vector<bool>> poll_readable(
      const std::vector<const TcpConnection*>& connections, std::int64_t timeout_ms);
  int fd_ = -1;
};

// A TCP listener on 127.0.0.1; closed when destroyed.
class LoopbackListener {
 public:
  // Binds 127.0.0.1 on `port` (0 lets the system choose) and starts listening.
  static Result<LoopbackListener> bind(std::uint16_t port);

  LoopbackListener(LoopbackListener&& other) noexcept;
  LoopbackListener& operator=(LoopbackListener&& other) noexcept;
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener();

  // Returns the port read back from the bound socket.
  Result<std::uint16_t> port() const;
  // Switches the listener to non-blocking accepts.
  Status set_nonblocking();
  // Returns the next waiting connection, or none when no connection is waiting.
  Result<std::optional<TcpConnection>> accept();
  // Returns true until the listener is closed.
  bool is_open() const { return fd_ >= 0; }
  // Closes the listener now.
  void close();

 private:
  explicit LoopbackListener(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace torv::sys
