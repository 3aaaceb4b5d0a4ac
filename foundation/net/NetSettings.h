#pragma once
// Settings of the network engine, read once from config.ini.
#include <cstdint>

#include "config/ConfigKey.h"

class TPubConfiger;

/// The engine's keys in [Network].
namespace NetKeys {
inline constexpr TIntKey ConnectTimeOut{"Network", "ConnectTimeOut", 5000, 100, 600000};
inline constexpr TIntKey MaxSendQueueBytes{"Network", "MaxSendQueueBytes", 16 << 20, 0, 0x7FFFFFFF};
/// Descriptors kept from accepted connections, and the unchecked connections one address may
/// hold (0: chosen from the descriptor limit, net/AcceptHeadroom.h).
inline constexpr TIntKey AcceptReserve{"Network", "AcceptReserve", 0, 0, 1 << 20};
inline constexpr TIntKey MaxUncheckedPerAddress{"Network", "MaxUncheckedPerAddress", 0, 0, 0x7FFFFFFF};
/// The client deadlines of the application services' ports (ms, net/ClientDeadlines.h): the
/// check passed within 30 s of connecting, each packet whole within 60 s of its first byte
/// (4 MiB at 70 kB/s); 0 switches one off.
inline constexpr TIntKey ClientCheckDeadline{"Network", "ClientCheckDeadline", 30000, 0, 3600000};
inline constexpr TIntKey ClientPacketDeadline{"Network", "ClientPacketDeadline", 60000, 0, 3600000};
}  // namespace NetKeys

struct TNetSettings {
  int32_t ConnectTimeOut = NetKeys::ConnectTimeOut.Default;        // ms per connection attempt
  int64_t MaxSendQueueBytes = NetKeys::MaxSendQueueBytes.Default;  // queued memory per connection; 0 switches the bound off
  int32_t WatchInterval = 1000;                                    // ms between two watcher passes
  int32_t AcceptReserve = NetKeys::AcceptReserve.Default;          // 0: from the limit
  int32_t MaxUncheckedPerAddress = NetKeys::MaxUncheckedPerAddress.Default;  // 0: from the limit
  int32_t ClientCheckDeadline = NetKeys::ClientCheckDeadline.Default;
  int32_t ClientPacketDeadline = NetKeys::ClientPacketDeadline.Default;

  /// The values of the [Network] section of Config (defaults written back when missing).
  static TNetSettings FromConfig(TPubConfiger& Config);
  /// The same from the process's configuration. Any thread.
  static TNetSettings FromConfig();
};
