#pragma once
// Console-only socket routines.
#include <cstdint>
#include <string>

namespace corlane {

/// Dotted text of an IPv4 address in network order.
std::string IPToStr(uint32_t Addr);
/// A blocking connect with the system's own time-out: the connected socket, or -1.
int TcpConnectHost(const std::string& Host, int Port);
/// The local port of a socket (host order), 0 when the call fails.
int GetSocketLocalPort(int S);

}  // namespace corlane
