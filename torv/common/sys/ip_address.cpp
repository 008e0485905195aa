/*
 * Parses address text with inet_pton and tests the parsed bytes for loopback.
 */
#include "common/sys/ip_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace torv::sys {

bool is_loopback_ipv4(const std::string& text) {
  in_addr addr{};
  if (::inet_pton(AF_INET, text.c_str(), &addr) != 1) return false;
  return (ntohl(addr.s_addr) >> 24) == 127;
}

bool is_loopback_ipv6(const std::string& text) {
  in6_addr addr{};
  if (::inet_pton(AF_INET6, text.c_str(), &addr) != 1) return false;
  return std::memcmp(&addr, &in6addr_loopback, sizeof addr) == 0;
}

}  // namespace torv::sys
