/*
 * Builds the network runtime's objects in dependency order, destroys them in an order that keeps
 * what they use alive, and publishes the runtime through one process-wide atomic pointer. The
 * constructor claims that pointer before building anything, and the destructor gives it up last.
 * The free functions at the end read it and yield nil while no runtime is registered.
 */
#include "console/net/NetWorkStartup.h"

#include <atomic>

#include "console/net/ConsoleUtils.h"
#include "console/net/IMHttpTask.h"
#include "console/net/IMHttpTaskWorker.h"
#include "console/net/IMSession.h"
#include "console/net/IMTransaction.h"
#include "console/net/ImCache.h"
#include "console/net/MainThreadTransmitter.h"
#include "console/net/NetUDTEngine.h"
#include "console/net/NetWorkEngine.h"
#include "console/net/SystemHttpConnectionPool.h"
#include "log/SysLog.h"
#include "net/ChunkPool.h"

namespace corlane {

namespace {
// Not an owner: the object built in main (or a test) owns everything.
std::atomic<TConsoleNetRuntime*> GRuntime{nullptr};
}  // namespace

TConsoleNetRuntime::TConsoleNetRuntime(bool OnlyEngine) : TConsoleNetRuntime(TConsoleNetSettings::FromConfig(), OnlyEngine) {}

TConsoleNetRuntime::TConsoleNetRuntime(const TConsoleNetSettings& Settings, bool OnlyEngine) : FSettings(Settings) {
  if (!IsMainThread()) RaiseError("TConsoleNetRuntime must be built on the QCoreApplication's thread");
  TConsoleNetRuntime* expected = nullptr;
  // The exchange succeeds only from nil, so a second runtime raises here before it can replace the
  // process chunk pool.
  if (!GRuntime.compare_exchange_strong(expected, this)) RaiseError("TConsoleNetRuntime already running");
  FChunks = std::make_unique<TChunkPool>();
  SetProcessChunkPool(FChunks.get());
  FTransmitter = std::make_unique<TMainThreadTransmitter>();
  InitNetWorkEngine(OnlyEngine);
  FPool = std::make_unique<TSystemHttpConnectionPool>(Settings.PoolSweepInterval, Settings.PoolIdleTime, Settings.PoolClock);
  FTransactions = std::make_unique<TIMTransactionManager>(FEngine->MessageEngine(), 500);
}

void TConsoleNetRuntime::InitNetWorkEngine(bool OnlyEngine) {
  FEngine = std::make_unique<TNetWorkEngine>(*FTransmitter, *FChunks, FSettings);
  // Leaves FCache and FSession nil, which ImCache() and IMSession() then return. In the full
  // start-up a failed UDP bind is only logged and the runtime carries on.
  if (OnlyEngine) return;
  FCache = std::make_unique<TImCache>();
  FSession = std::make_unique<TIMSession>();
  // The full start-up: the UDT engine on a port the system picks (it only answers what arrives).
  if (!FEngine->UDTEngine()->Run(0)) SysLog().LogByTime("InitNetWorkEngine: the UDT engine could not bind a UDP port");
}

TConsoleNetRuntime::~TConsoleNetRuntime() {
  TIMHttpTaskWorker::AbortAll();
  FSession.reset();
  FCache.reset();
  // Holds the engine's message engine by reference, so it goes before FEngine.
  FTransactions.reset();
  FPool.reset();
  // The engine's Close joins its workers and then calls Discard on the transmitter, so
  // FTransmitter must outlive it.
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
  // One load serves both the test and the use.
  TConsoleNetRuntime* r = GRuntime.load();
  return r ? &r->Engine() : nullptr;
}

TSystemHttpConnectionPool* SystemHttpConnectionPool() {
  TConsoleNetRuntime* r = GRuntime.load();
  return r ? &r->Pool() : nullptr;
}

TImCache* ImCache() {
  TConsoleNetRuntime* r = GRuntime.load();
  return r ? r->Cache() : nullptr;
}

TIMSession* IMSession() {
  TConsoleNetRuntime* r = GRuntime.load();
  return r ? r->Session() : nullptr;
}

TIMTransactionManager* IMTransactionManager() {
  TConsoleNetRuntime* r = GRuntime.load();
  return r ? &r->Transactions() : nullptr;
}

}  // namespace corlane
