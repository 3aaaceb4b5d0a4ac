#pragma once
// TNetRuntime: the process objects of the network engine (settings, the receive-chunk
// pool and the connection watcher). Built once by the start-up object in main, after
// the configuration and the log, and destroyed before them; tests build their own.
// While it lives, ChunkPool(), SvrNetIoWatchor() and NetSettings() reach its objects.
// Order: the runtime before the engines; the engines (with the servers that own them)
// are destroyed before the runtime, which then frees the connections still watched.
#include <memory>

#include "net/ChunkPool.h"
#include "net/NetSettings.h"
#include "net/SvrNetIoWatchor.h"

class TNetRuntime {
 public:
  /// Settings from config.ini.
  TNetRuntime();
  /// Given settings (tests, or owners that decide themselves). Raises when another runtime lives.
  explicit TNetRuntime(const TNetSettings& Settings, uint32_t MaxPooledChunks = TChunkPool::kMaxPooled);
  TNetRuntime(const TNetRuntime&) = delete;
  TNetRuntime& operator=(const TNetRuntime&) = delete;
  /// Every connection must have been closed and released by its owners before.
  ~TNetRuntime();

  const TNetSettings& Settings() const { return FSettings; }
  TChunkPool& Pool() { return *FPool; }
  TSvrNetIoWatchor& Watchor() { return *FWatchor; }

  /// The live runtime, or nil.
  static TNetRuntime* Current();

 private:
  TNetSettings FSettings;
  std::unique_ptr<TChunkPool> FPool;
  std::unique_ptr<TSvrNetIoWatchor> FWatchor;
};

/// The settings of the live runtime (defaults when none lives).
const TNetSettings& NetSettings();
