#pragma once
// Where the servers of the process listen: each address key declared once, read by the
// server that listens there and by its peers (the router's port by every device and agent,
// the ports of the others by the main server's "IMConfig" greeting).
#include "config/ConfigKey.h"

namespace ServiceAddresses {
// The router: loopback unless configured otherwise.
inline constexpr TTextKey RouterIP{"router", "ip", "127.0.0.1"};
inline constexpr TIntKey RouterPort{"router", "port", 9000, 0, 65535};
inline constexpr TTextKey IMServerIP{"imserver", "ip", "."};
inline constexpr TIntKey IMServerPort{"imserver", "port", 9901, 0, 65535};
// Several main servers (one per process) listen on the one port and the kernel spreads the clients.
inline constexpr TBoolKey IMServerReusePort{"imserver", "ReusePort", false};
inline constexpr TTextKey PresenceIP{"PresenceServer", "ip", "."};
inline constexpr TIntKey PresencePort{"PresenceServer", "port", 9101, 0, 65535};
inline constexpr TTextKey RelayIP{"relayserver", "ip", "."};
inline constexpr TIntKey RelayTcpPort{"relayserver", "tcpport", 9200, 0, 65535};
inline constexpr TIntKey RelayUdpPort{"relayserver", "udpport", 9200, 0, 65535};
inline constexpr TTextKey FileIP{"FileServer", "ip", "."};
inline constexpr TIntKey FilePort{"FileServer", "port", 9201, 0, 65535};
inline constexpr TTextKey PictureIP{"PictureServer", "ip", "."};
inline constexpr TIntKey PicturePort{"PictureServer", "port", 9203, 0, 65535};
inline constexpr TTextKey UpdateIP{"UpdateServer", "ip", "."};
inline constexpr TIntKey UpdatePort{"UpdateServer", "port", 9202, 0, 65535};
inline constexpr TTextKey DataIP{"DataServer", "ip", "."};
inline constexpr TIntKey DataPort{"DataServer", "port", 9301, 0, 65535};
inline constexpr TTextKey GroupChatIP{"GroupChatServer", "ip", "."};
inline constexpr TIntKey GroupChatPort{"GroupChatServer", "port", 9204, 0, 65535};
inline constexpr TTextKey VideoIP{"video", "ip", "."};
inline constexpr TIntKey VideoPort{"video", "port", 9913, 0, 65535};
inline constexpr TTextKey SmsMmsIP{"SMS_MMS", "ip", "."};
inline constexpr TIntKey SmsMmsPort{"SMS_MMS", "port", 9905, 0, 65535};
inline constexpr TTextKey YunYingIP{"YunYing", "ip", "."};
inline constexpr TIntKey YunYingPort{"YunYing", "port", 9916, 0, 65535};
}  // namespace ServiceAddresses
