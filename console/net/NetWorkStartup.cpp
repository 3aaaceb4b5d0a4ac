#include "console/net/NetWorkStartup.h"

#include <atomic>

#include "console/net/ConsoleUtils.h"
#include "console/net/IMHttpTask.h"
#include "console/net/IMHttpTaskWorker.h"
#include "console/net/MainThreadTransmitter.h"
#include "console/net/NetWorkEngine.h"
#include "console/net/SystemHttpConnectionPool.h"
#include "log/SysLog.h"
#include "net/ChunkPool.h"

namespace {
// Not an owner: the object built in main (or a test) owns everything.
std::atomic<TConsoleNetRuntime*> GRuntime{nullptr};
}  // namespace

TConsoleNetRuntime::TConsoleNetRuntime(bool OnlyEngine) : TConsoleNetRuntime(TConsoleNetSettings::FromConfig(), OnlyEngine) {}

TConsoleNetRuntime::TConsoleNetRuntime(const TConsoleNetSettings& Settings, bool OnlyEngine) : FSettings(Settings) {
  if (!IsMainThread()) RaiseError("TConsoleNetRuntime must be built on the QCoreApplication's thread");
  TConsoleNetRuntime* expected = nullptr;
  if (!GRuntime.compare_exchange_strong(expected, this)) RaiseError("TConsoleNetRuntime already running");
  FChunks = std::make_unique<TChunkPool>();
  SetProcessChunkPool(FChunks.get());
  FTransmitter = std::make_unique<TMainThreadTransmitter>();
  InitNetWorkEngine(OnlyEngine);
  FPool = std::make_unique<TSystemHttpConnectionPool>(Settings.PoolSweepInterval, Settings.PoolIdleTime);
}

void TConsoleNetRuntime::InitNetWorkEngine(bool OnlyEngine) {
  FEngine = std::make_unique<TNetWorkEngine>(*FTransmitter, *FChunks, FSettings);
  // Without OnlyEngine the full start-up also makes the cache and the session and runs the
  // UDT engine on a port the system picks; they arrive with the UDT transport.
  (void)OnlyEngine;
}

TConsoleNetRuntime::~TConsoleNetRuntime() {
  TIMHttpTaskWorker::AbortAll();
  FPool.reset();
  FEngine.reset();
  FTransmitter.reset();
  SetProcessChunkPool(nullptr);
  FChunks.reset();
  AdminToken.clear();
  TConsoleNetRuntime* self = this;
  GRuntime.compare_exchange_strong(self, nullptr);
}

TConsoleNetRuntime* TConsoleNetRuntime::Current() { return GRuntime.load(); }

TNetWorkEngine* NetWorkEngine() {
  TConsoleNetRuntime* r = GRuntime.load();
  return r ? &r->Engine() : nullptr;
}

TSystemHttpConnectionPool* SystemHttpConnectionPool() {
  TConsoleNetRuntime* r = GRuntime.load();
  return r ? &r->Pool() : nullptr;
}
