#include "tests/fakes/loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "common/text.h"

namespace torv::fakes {

std::optional<std::string> RawAnswer::header(const std::string& name) const {
  std::string wanted = text::ascii_lower(name) + ":";
  size_t pos = 0;
  // Each candidate starts just after a CRLF, so the status line is never taken for a header, and
  // the name must be followed directly by its colon.
  while ((pos = head.find("\r\n", pos)) != std::string::npos) {
    pos += 2;
    if (text::ascii_lower(head.substr(pos, wanted.size())) != wanted) continue;
    // The last header has no CRLF after it, because the head stops before the blank line; end is
    // then npos and substr takes the rest of the head.
    size_t end = head.find("\r\n", pos);
    std::string value = head.substr(pos + wanted.size(), end - pos - wanted.size());
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    return value;
  }
  return std::nullopt;
}

LoopbackUrl split_loopback_url(const std::string& url) {
  const std::string prefix = "http://127.0.0.1:";
  if (url.compare(0, prefix.size(), prefix) != 0) return {};
  size_t slash = url.find('/', prefix.size());
  if (slash == std::string::npos) return {};
  // A port that is not a number reads as 0, which get() treats as an address of another form.
  int port = std::atoi(url.substr(prefix.size(), slash - prefix.size()).c_str());
  return LoopbackUrl{static_cast<std::uint16_t>(port), url.substr(slash)};
}

std::string get_request(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

int connect_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  timeval limit{10, 0};  // a test never hangs on a server that stays silent
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

RawAnswer exchange(std::uint16_t port, const std::vector<std::string>& pieces, int pause_ms) {
  RawAnswer answer;
  int fd = connect_loopback(port);
  if (fd < 0) return answer;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0 && pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    (void)::send(fd, pieces[i].data(), pieces[i].size(), MSG_NOSIGNAL);
  }
  char buf[4096];
  ssize_t got = 0;
  while ((got = ::recv(fd, buf, sizeof buf, 0)) > 0)
    answer.raw.append(buf, static_cast<size_t>(got));
  ::close(fd);
  // With no blank line in the answer, split is npos, so the whole answer becomes the head and the
  // body stays empty.
  size_t split = answer.raw.find("\r\n\r\n");
  answer.head = answer.raw.substr(0, split);
  if (split != std::string::npos) answer.body = answer.raw.substr(split + 4);
  // Reads the number after "HTTP/1.1 ", e.g. 200 from "HTTP/1.1 200 OK"; an answer of any other
  // form keeps status 0.
  if (answer.raw.compare(0, 9, "HTTP/1.1 ") == 0) answer.status = std::atoi(answer.raw.c_str() + 9);
  return answer;
}

RawAnswer get(const std::string& url) {
  LoopbackUrl parts = split_loopback_url(url);
  if (parts.port == 0) return {};
  return exchange(parts.port, {get_request(parts.target)});
}

}  // namespace torv::fakes
