#pragma once
// A bare HTTP/1.1 client for tests on 127.0.0.1: sends exactly the bytes given (in
// pieces, if asked) and reads the answer until the server closes the connection.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace torv::fakes {

// An answer as it came over the wire.
struct RawAnswer {
  int status = 0;  // 0 when no status line came back
  std::string head;
  std::string body;
  std::string raw;
  // Returns the value of the header `name` (letter case ignored), or none.
  std::optional<std::string> header(const std::string& name) const;
};

// The parts of an http://127.0.0.1 address.
struct LoopbackUrl {
  std::uint16_t port = 0;
  std::string target;  // path and query
};

// Splits "http://127.0.0.1:{port}{target}"; port 0 when the address has another form.
LoopbackUrl split_loopback_url(const std::string& url);

// Returns "GET {target} HTTP/1.1" with a Host header and "Connection: close".
std::string get_request(const std::string& target);

// Connects to 127.0.0.1:`port`, sends `pieces` with `pause_ms` between them and returns
// what the server answered.
RawAnswer exchange(std::uint16_t port, const std::vector<std::string>& pieces, int pause_ms = 0);
// Sends a GET of `url` (an http://127.0.0.1 address) and returns the answer.
RawAnswer get(const std::string& url);

// Returns a connected socket to 127.0.0.1:`port`, or -1.
int connect_loopback(std::uint16_t port);

}  // namespace torv::fakes
