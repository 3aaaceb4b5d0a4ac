#pragma once
// TConsoleNetRuntime: the start-up object of the console's network runtime, built once in
// main (and by each test) on the QCoreApplication's thread. It makes the receive-chunk pool,
// the main-thread transmitter, the network engine (InitNetWorkEngine) and the request
// connection pool, and tears them down in reverse, joining every thread.
#include <memory>

#include "console/net/ConsoleNetSettings.h"

class TChunkPool;

namespace corlane {

class TImCache;
class TIMSession;
class TIMTransactionManager;
class TMainThreadTransmitter;
class TNetWorkEngine;
class TSystemHttpConnectionPool;

class TConsoleNetRuntime {
 public:
  /// Settings from config.ini. OnlyEngine: the network engine alone; the full start-up also
  /// makes the cache and the session and runs the UDT engine on a port the system picks.
  /// Main thread.
  explicit TConsoleNetRuntime(bool OnlyEngine = false);
  TConsoleNetRuntime(const TConsoleNetSettings& Settings, bool OnlyEngine);
  TConsoleNetRuntime(const TConsoleNetRuntime&) = delete;
  TConsoleNetRuntime& operator=(const TConsoleNetRuntime&) = delete;
  /// Ends the request workers, then pool, engine, transmitter and chunk pool. Main thread.
  ~TConsoleNetRuntime();

  /// The live runtime, or nil. Any thread.
  static TConsoleNetRuntime* Current();

  TNetWorkEngine& Engine() { return *FEngine; }
  TMainThreadTransmitter& Transmitter() { return *FTransmitter; }
  TSystemHttpConnectionPool& Pool() { return *FPool; }
  TChunkPool& Chunks() { return *FChunks; }
  TIMTransactionManager& Transactions() { return *FTransactions; }
  /// Nil with OnlyEngine.
  TImCache* Cache() { return FCache.get(); }
  TIMSession* Session() { return FSession.get(); }
  const TConsoleNetSettings& Settings() const { return FSettings; }

 private:
  void InitNetWorkEngine(bool OnlyEngine);

  TConsoleNetSettings FSettings;
  std::unique_ptr<TChunkPool> FChunks;
  std::unique_ptr<TMainThreadTransmitter> FTransmitter;
  std::unique_ptr<TNetWorkEngine> FEngine;
  std::unique_ptr<TSystemHttpConnectionPool> FPool;
  std::unique_ptr<TIMTransactionManager> FTransactions;
  std::unique_ptr<TImCache> FCache;
  std::unique_ptr<TIMSession> FSession;
};

/// The running network engine, or nil. Any thread.
TNetWorkEngine* NetWorkEngine();
/// The running runtime's cache, or nil. Any thread.
TImCache* ImCache();
/// The running request connection pool, or nil. Main thread.
TSystemHttpConnectionPool* SystemHttpConnectionPool();

}  // namespace corlane
