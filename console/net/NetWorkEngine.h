#pragma once
// TNetWorkEngine: the console's one network engine: completion-port engine, connection
// watcher, message engine, UDT engine (run by the full start-up) and connector.
#include <memory>

#include "console/net/ConsoleNetSettings.h"

class TChunkPool;

namespace corlane {

class TCompletionPortEngine;
class TMainThreadTransmitter;
class TNetConnector;
class TNetIOWatch;
class TNetMessageEngine;
class TNetUDTEngine;

class TNetWorkEngine {
 public:
  /// On the main thread.
  TNetWorkEngine(TMainThreadTransmitter& ATransmitter, TChunkPool& APool, const TConsoleNetSettings& ASettings);
  TNetWorkEngine(const TNetWorkEngine&) = delete;
  TNetWorkEngine& operator=(const TNetWorkEngine&) = delete;
  /// Destroy: Close, then the connector, watcher, message engine and completion-port engine.
  /// On the main thread.
  ~TNetWorkEngine();

  /// Closes the message engine (later messages are discarded), ends the UDT engine and its
  /// connections, lets go of every watched
  /// connection, stops and joins the workers and drops the main-thread work not yet run.
  /// On the main thread.
  void Close();

  TCompletionPortEngine& CompletionPortEngine() { return *FCompletionPortEngine; }
  TNetMessageEngine& MessageEngine() { return *FMessageEngine; }
  TNetConnector& Connector() { return *FConnector; }
  /// Nil after Close.
  TNetUDTEngine* UDTEngine() { return FUDTEngine.get(); }
  TNetIOWatch& Watch() { return *FConnectionsWatch; }
  TMainThreadTransmitter& Transmitter() { return FTransmitter; }
  TChunkPool& ChunkPool() { return FPool; }
  const TConsoleNetSettings& Settings() const { return FSettings; }

 private:
  TMainThreadTransmitter& FTransmitter;
  TChunkPool& FPool;
  TConsoleNetSettings FSettings;
  std::unique_ptr<TCompletionPortEngine> FCompletionPortEngine;
  std::unique_ptr<TNetIOWatch> FConnectionsWatch;
  std::unique_ptr<TNetMessageEngine> FMessageEngine;
  std::unique_ptr<TNetUDTEngine> FUDTEngine;
  std::unique_ptr<TNetConnector> FConnector;
  bool FClosed = false;
};

}  // namespace corlane
