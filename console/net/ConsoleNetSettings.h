#pragma once
// Settings of the console's network runtime, read once from config.ini [ConsoleNet].
#include <cstdint>

struct TConsoleNetSettings {
  int32_t WorkerCount = 0;                 // completion-port workers; 0: processors x 2 + 4
  int32_t ConnectTimeOut = 8000;           // ms a TCP connect may take
  int32_t RequestTimeOut = 30000;          // ms a page waits for an answer
  int32_t BoxSweepInterval = 1000;         // ms between two mailbox time-out sweeps
  int32_t WatchInterval = 1000;            // ms between two connection watcher passes
  int32_t IdleTimeOut = 180000;            // ms a connection may go without traffic
  int32_t PoolSweepInterval = 2000;        // ms between two sweeps of the request pool
  int32_t PoolIdleTime = 10000;            // ms an idle pooled connection is kept
  int64_t MaxContentLength = 256ll << 20;  // bytes of one packet's content, declared and inflated

  /// The values of config.ini [ConsoleNet] (defaults written back when missing). Any thread.
  static TConsoleNetSettings FromConfig();
};
