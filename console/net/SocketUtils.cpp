/*
 * Wraps the system's IPv4 socket calls so that failure comes back as a plain value, empty text, -1
 * or 0, and callers need no errno handling.
 */
#include "console/net/SocketUtils.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/NetWinsock2.h"

namespace corlane {

std::string IPToStr(uint32_t Addr) {
  in_addr a{};
  a.s_addr = Addr;
  char buf[INET_ADDRSTRLEN] = {};
  return ::inet_ntop(AF_INET, &a, buf, sizeof buf) ? std::string(buf) : std::string();
}

int TcpConnectHost(const std::string& Host, int Port) {
  const std::string ip = ResolveHostAddress(Host);
  if (ip.empty()) return -1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  // The cast keeps only the low 16 bits, so Port must lie within 0 to 65535.
  sa.sin_port = htons(static_cast<uint16_t>(Port));
  if (::inet_pton(AF_INET, ip.c_str(), &sa.sin_addr) != 1) return -1;
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  if (::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(s);
    return -1;
  }
  // Small writes go out at once instead of waiting for earlier data to be acknowledged. A failure
  // here is ignored and the connected socket is still returned.
  int one = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return s;
}

int GetSocketLocalPort(int S) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(S, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

}  // namespace corlane
