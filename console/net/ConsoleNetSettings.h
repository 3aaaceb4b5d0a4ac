#pragma once
// Settings of the console's network runtime, read once from config.ini [ConsoleNet].
#include <cstdint>
#include <functional>

#include "config/ConfigKey.h"

class TPubConfiger;

namespace corlane {

/// The runtime's keys in [ConsoleNet] (times in ms).
namespace ConsoleNetKeys {
inline constexpr TIntKey WorkerCount{"ConsoleNet", "WorkerCount", 0, 0, 256};
inline constexpr TIntKey ConnectTimeOut{"ConsoleNet", "ConnectTimeOut", 8000, 100, 600000};
inline constexpr TIntKey RequestTimeOut{"ConsoleNet", "RequestTimeOut", 30000, 100, 3600000};
inline constexpr TIntKey BoxSweepInterval{"ConsoleNet", "BoxSweepInterval", 1000, 10, 60000};
inline constexpr TIntKey WatchInterval{"ConsoleNet", "WatchInterval", 1000, 10, 60000};
inline constexpr TIntKey IdleTimeOut{"ConsoleNet", "IdleTimeOut", 180000, 100, 86400000};
inline constexpr TIntKey PoolSweepInterval{"ConsoleNet", "PoolSweepInterval", 2000, 10, 600000};
inline constexpr TIntKey PoolIdleTime{"ConsoleNet", "PoolIdleTime", 10000, 0, 3600000};
inline constexpr TIntKey MaxContentLength{"ConsoleNet", "MaxContentLength", 256 << 20, 1024, 0x7FFFFFFF};
}  // namespace ConsoleNetKeys

struct TConsoleNetSettings {
  int32_t WorkerCount = ConsoleNetKeys::WorkerCount.Default;              // completion-port workers; 0: processors x 2 + 4
  int32_t ConnectTimeOut = ConsoleNetKeys::ConnectTimeOut.Default;        // ms a TCP connect may take
  int32_t RequestTimeOut = ConsoleNetKeys::RequestTimeOut.Default;        // ms a page waits for an answer
  int32_t BoxSweepInterval = ConsoleNetKeys::BoxSweepInterval.Default;    // ms between two mailbox time-out sweeps
  int32_t WatchInterval = ConsoleNetKeys::WatchInterval.Default;          // ms between two connection watcher passes
  int32_t IdleTimeOut = ConsoleNetKeys::IdleTimeOut.Default;              // ms a connection may go without traffic
  int32_t PoolSweepInterval = ConsoleNetKeys::PoolSweepInterval.Default;  // ms between two sweeps of the request pool
  int32_t PoolIdleTime = ConsoleNetKeys::PoolIdleTime.Default;            // ms an idle pooled connection is kept
  bool UdtLoopback = false;                                               // the UDT engine binds 127.0.0.1 only (tests)
  int64_t MaxContentLength = ConsoleNetKeys::MaxContentLength.Default;    // bytes of one packet's content, declared and inflated
  std::function<int64_t()> PoolClock;                                     // the request pool's clock (tests); empty: GetTickMs

  /// The values of the [ConsoleNet] section of Config (defaults written back when missing).
  static TConsoleNetSettings FromConfig(TPubConfiger& Config);
  /// The same from the process's configuration. Any thread.
  static TConsoleNetSettings FromConfig();
};

}  // namespace corlane
