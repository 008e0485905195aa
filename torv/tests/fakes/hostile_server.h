#pragma once
// An HTTP server on 127.0.0.1 (a port the system chooses) that answers every request in
// one hostile way, for tests of the client's bounds: a body without end, a length far
// beyond any limit, a body or a head trickled a byte at a time, or no answer at all.
// Connections are served one after the other from a background thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace torv::fakes {

// How the server answers.
enum class HostileMode {
  EndlessBody,     // 200 without a length, then bytes until the client hangs up
  HugeLength,      // 200 announcing 4 GiB, then bytes until the client hangs up
  TrickleBody,     // 200 without a length, then one byte per gap
  TrickleHead,     // the status line, then one header byte per gap
  HeldConnection,  // reads the request and never answers
};

class HostileServer {
 public:
  // Starts serving in `mode`; the trickling modes send one byte every `gap_ms`. Each
  // connection is dropped after `give_up_ms`, so a client without bounds fails its test
  // instead of hanging it.
  explicit HostileServer(HostileMode mode, int gap_ms = 100, int give_up_ms = 10000);
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;
  // Stops serving, closes the open connection and joins the thread.
  ~HostileServer();

  // Returns the address of `path` on this server, "http://127.0.0.1:{port}{path}".
  std::string url(const std::string& path) const;
  // Returns how many connections were accepted.
  int connections() const { return connections_; }
  // Returns how many body (or head) bytes were sent in all.
  std::uint64_t bytes_sent() const { return bytes_sent_; }

 private:
  void serve();
  void answer(int fd);
  bool send_bytes(int fd, const char* data, std::size_t size);
  bool wait_ms(int fd, short events, int ms);

  HostileMode mode_;
  int gap_ms_;
  int give_up_ms_;
  std::chrono::steady_clock::time_point give_up_at_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<std::uint64_t> bytes_sent_{0};
  std::thread thread_;
};

}  // namespace torv::fakes
