#include "console/net/NetWorkEngine.h"

#include "console/net/CompletionPortEngine.h"
#include "console/net/MainThreadTransmitter.h"
#include "console/net/NetConnector.h"
#include "console/net/NetIOWatch.h"
#include "console/net/NetMessageEngine.h"

TNetWorkEngine::TNetWorkEngine(TMainThreadTransmitter& ATransmitter, TChunkPool& APool, const TConsoleNetSettings& ASettings)
    : FTransmitter(ATransmitter),
      FPool(APool),
      FSettings(ASettings),
      FCompletionPortEngine(std::make_unique<TCompletionPortEngine>(ASettings.WorkerCount)),
      FConnectionsWatch(std::make_unique<TNetIOWatch>(*FCompletionPortEngine, ASettings.WatchInterval)),
      FMessageEngine(std::make_unique<TNetMessageEngine>(ATransmitter, ASettings.BoxSweepInterval)),
      FConnector(std::make_unique<TNetConnector>(*FCompletionPortEngine, *FMessageEngine, ASettings.ConnectTimeOut)) {}

TNetWorkEngine::~TNetWorkEngine() {
  Close();
  FConnector.reset();
  FConnectionsWatch.reset();
  FMessageEngine.reset();
  FCompletionPortEngine.reset();
}

void TNetWorkEngine::Close() {
  if (FClosed) return;
  FClosed = true;
  FMessageEngine->Close();
  FConnectionsWatch->Stop();
  FCompletionPortEngine->Close();
  // The workers are gone: what they handed to the main thread is dropped while the sockets'
  // io_context still exists.
  FTransmitter.Discard();
}
