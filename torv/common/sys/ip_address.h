#pragma once
// Literal IP addresses, read by the system's own parser so that every form it accepts
// is judged alike.

#include <string>

namespace torv::sys {

// Returns true when `text` is an IPv4 address in 127.0.0.0/8.
bool is_loopback_ipv4(const std::string& text);
// Returns true when `text` (without brackets) is the IPv6 loopback address ::1.
bool is_loopback_ipv6(const std::string& text);

}  // namespace torv::sys
