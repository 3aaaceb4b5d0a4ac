#pragma once
// Settings of the network engine, read once from config.ini.
#include <cstdint>

struct TNetSettings {
  int32_t ConnectTimeOut = 5000;         // ms per connection attempt
  int64_t MaxSendQueueBytes = 16 << 20;  // queued memory per connection; 0 switches the bound off
  int32_t WatchInterval = 1000;          // ms between two watcher passes

  /// The values of the [Network] section (defaults written back when missing). Any thread.
  static TNetSettings FromConfig();
};
