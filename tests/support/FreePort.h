#pragma once
// Ports on 127.0.0.1 that were free a moment ago, each handed out once on the machine while
// its process lives. Prefer binding port 0 and asking the listener where it can; these are
// for a port that goes into a file or another process.
#include <cstdint>

/// Where the leases live: a descriptor open on a file in it holds one port.
inline constexpr const char* kPortLeaseFolder = "/tmp/orv-test-ports";

/// A TCP port on 127.0.0.1 that was free a moment ago.
uint16_t FreeTcpPort();
/// A UDP port on 127.0.0.1 that was free a moment ago.
uint16_t FreeUdpPort();
