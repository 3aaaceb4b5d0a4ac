/*
 * Keeps one environment for the whole test program, reached through GInstalled.
 * InstallTestEnvironment creates it and hands it to gtest, whose SetUp and TearDown calls frame
 * the tests; TestEngine finds it through Current. The engine is made on demand under FEngineLock,
 * which TearDown takes as well.
 */
#include "TestEnvironment.h"

#include <cstdlib>
#include <stdexcept>

#include "TestKeys.h"
#include "log/SysLog.h"
#include "net/NetRuntime.h"
#include "net/SvrCompletionPortEngine.h"

namespace {
TTestEnvironment* GInstalled = nullptr;
}  // namespace

TTestEnvironment::TTestEnvironment(const TTestEnvironmentOptions& Options) : FOptions(Options) {}

TTestEnvironment::~TTestEnvironment() = default;

void TTestEnvironment::SetUp() {
  // Goes first, so that whatever the runtime below logs already lands in the test folder.
  InstallTestKeys(FDir.path());
  if (std::getenv("ORV_TEST_LOG_ECHO")) SysLog().SetEchoToStdout(true);
  if (FOptions.Runtime) {
    TNetSettings s;
    if (FOptions.WatchInterval > 0) s.WatchInterval = FOptions.WatchInterval;
    // Here 0 is passed on as a bound, whereas a WatchInterval of 0 keeps the default.
    if (FOptions.MaxSendQueueBytes >= 0) s.MaxSendQueueBytes = FOptions.MaxSendQueueBytes;
    FRuntime = std::make_unique<TNetRuntime>(s);
  }
}

void TTestEnvironment::TearDown() {
  // The shared engine's worker ends first; the watcher's last pass may still post socket
  // closes to it, which its destruction drops (releasing what they hold).
  std::lock_guard g(FEngineLock);
  if (FEngine) FEngine->Close();
  FRuntime.reset();
  FEngine.reset();
}

TSvrCompletionPortEngine& TTestEnvironment::Engine() {
  std::lock_guard g(FEngineLock);
  if (!FEngine) FEngine = std::make_unique<TSvrCompletionPortEngine>(1);
  return *FEngine;
}

TTestEnvironment& TTestEnvironment::Current() {
  if (!GInstalled) throw std::logic_error("no test environment installed");
  return *GInstalled;
}

TTestEnvironment* InstallTestEnvironment(const TTestEnvironmentOptions& Options) {
  if (!GInstalled) {
    GInstalled = new TTestEnvironment(Options);
    ::testing::AddGlobalTestEnvironment(GInstalled);  // gtest owns it
  }
  return GInstalled;
}

TSvrCompletionPortEngine& TestEngine() { return TTestEnvironment::Current().Engine(); }
