#pragma once
// Host-name and address helpers.
#include <cstdint>
#include <string>

/// The loopback address for "LOCALHOST", "." or itself (any case); else HostNameToIP.
std::string ResolveHostAddress(const std::string& Host);
/// First IPv4 address of Host as dotted text; empty when the lookup fails.
std::string HostNameToIP(const std::string& Host);
/// Network-order address of dotted text; 0 (any) for ".", "*_*" and empty text.
uint32_t IPToAddr(const std::string& IP);
inline bool WinsockStartup() { return true; }
inline void WinsockCleanup() {}
