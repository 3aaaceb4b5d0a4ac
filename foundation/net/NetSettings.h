#pragma once
// Settings of the network engine, read once from config.ini.
#include <cstdint>

#include "config/ConfigKey.h"

class TPubConfiger;

/// The engine's keys in [Network].
namespace NetKeys {
inline constexpr TIntKey ConnectTimeOut{"Network", "ConnectTimeOut", 5000, 100, 600000};
inline constexpr TIntKey MaxSendQueueBytes{"Network", "MaxSendQueueBytes", 16 << 20, 0, 0x7FFFFFFF};
}  // namespace NetKeys

struct TNetSettings {
  int32_t ConnectTimeOut = NetKeys::ConnectTimeOut.Default;        // ms per connection attempt
  int64_t MaxSendQueueBytes = NetKeys::MaxSendQueueBytes.Default;  // queued memory per connection; 0 switches the bound off
  int32_t WatchInterval = 1000;                                    // ms between two watcher passes

  /// The values of the [Network] section of Config (defaults written back when missing).
  static TNetSettings FromConfig(TPubConfiger& Config);
  /// The same from the process's configuration. Any thread.
  static TNetSettings FromConfig();
};
