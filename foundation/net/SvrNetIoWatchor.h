#pragma once
// TSvrNetIoWatchor: one thread for all connections. Every interval it drops delayed
// references, closes idle connections, closes the sockets of connections shut down
// at least 1000 ms ago (on their engine) and raises keep-alive events.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "net/NetClock.h"
#include "sys/RefCounted.h"

class TSvrNetIoHandler;

class TSvrNetIoWatchor {
 public:
  static constexpr int64_t kSocketCloseDelay = 1000;

  explicit TSvrNetIoWatchor(int32_t IntervalMs = 1000);
  TSvrNetIoWatchor(const TSvrNetIoWatchor&) = delete;
  TSvrNetIoWatchor& operator=(const TSvrNetIoWatchor&) = delete;
  /// Stops the thread, runs a last pass and releases every reference it holds.
  ~TSvrNetIoWatchor();

  /// Watches IO (takes a reference). Any thread.
  void AddIO(TSvrNetIoHandler* IO);
  /// Holds a reference of IO for CountWait ms. Any thread.
  void AddFreeingIO(TSvrNetIoHandler* IO, int32_t CountWait);
  /// Connections watched now (for tests and statistics). Any thread.
  size_t WatchedCount() const;

 private:
  struct TFreeing {
    TRef<TSvrNetIoHandler> IO;
    int32_t TimeOut;
    int64_t Since;  // NetNowMs() when added
  };
  void Run();
  void FreeingPass();
  void ConnectionPass();

  const int32_t FInterval;
  mutable std::mutex FLock;
  std::condition_variable FStopEvent;
  bool FStop = false;
  std::vector<TRef<TSvrNetIoHandler>> FIoList, FAddingIO;
  std::vector<TFreeing> FFreeingList, FAddingFreeingIO;
  std::thread FThread;
};

/// The watcher of the running network runtime.
TSvrNetIoWatchor& SvrNetIoWatchor();
