/*
 * Turns host names and dotted text into IPv4 addresses. ResolveHostAddress answers the loopback
 * spellings without a lookup and hands other names to HostNameToIP, which blocks while the system
 * resolver works.
 */
#include "base/NetWinsock2.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "base/TextUtils.h"

std::string ResolveHostAddress(const std::string& Host) {
  if (SameText(Host, "LOCALHOST") || Host == "." || Host == "127.0.0.1") return "127.0.0.1";
  return HostNameToIP(Host);
}

std::string HostNameToIP(const std::string& Host) {
  if (Host.empty()) return {};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(Host.c_str(), nullptr, &hints, &res) != 0 || !res) return {};
  char buf[INET_ADDRSTRLEN] = {};
  // The cast holds because the hints asked for AF_INET results only.
  const auto* sin = reinterpret_cast<const sockaddr_in*>(res->ai_addr);
  ::inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf);
  ::freeaddrinfo(res);
  return buf;
}

uint32_t IPToAddr(const std::string& IP) {
  if (IP.empty() || IP == "." || IP == "*_*") return 0;
  in_addr a{};
  // Names are not looked up here: text that is not dotted IPv4 gives INADDR_NONE.
  if (::inet_pton(AF_INET, IP.c_str(), &a) != 1) return INADDR_NONE;
  return a.s_addr;
}
