#include "console/net/NetWorkEngine.h"

#include "console/net/CompletionPortEngine.h"
#include "console/net/MainThreadTransmitter.h"
#include "console/net/NetConnector.h"
#include "console/net/NetIOWatch.h"
#include "console/net/NetMessageEngine.h"
#include "console/net/NetUDTEngine.h"

namespace corlane {

namespace {
TNetUDTEngineSettings UDTSettingsOf(const TConsoleNetSettings& S) {
  TNetUDTEngineSettings u;
  u.AllowRelay = false;  // nothing relays through a console
  u.Loopback = S.UdtLoopback;
  return u;
}
}  // namespace

TNetWorkEngine::TNetWorkEngine(TMainThreadTransmitter& ATransmitter, TChunkPool& APool, const TConsoleNetSettings& ASettings)
    : FTransmitter(ATransmitter),
      FPool(APool),
      FSettings(ASettings),
      FCompletionPortEngine(std::make_unique<TCompletionPortEngine>(ASettings.WorkerCount)),
      FConnectionsWatch(std::make_unique<TNetIOWatch>(*FCompletionPortEngine, ASettings.WatchInterval)),
      FMessageEngine(std::make_unique<TNetMessageEngine>(ATransmitter, ASettings.BoxSweepInterval)),
      FUDTEngine(std::make_unique<TNetUDTEngine>(&ATransmitter, UDTSettingsOf(ASettings))),
      FConnector(std::make_unique<TNetConnector>(*FCompletionPortEngine, *FMessageEngine, ASettings.ConnectTimeOut)) {
  FConnector->SetUDTEngine(FUDTEngine.get());
}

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
  FConnector->SetUDTEngine(nullptr);
  FUDTEngine.reset();  // its connections' last completions run on its worker first
  FConnectionsWatch->Stop();
  FCompletionPortEngine->Close();
  // The workers are gone: what they handed to the main thread is dropped while the sockets'
  // io_context still exists.
  FTransmitter.Discard();
}

}  // namespace corlane
