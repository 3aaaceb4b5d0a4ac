#pragma once
// Helpers of the console runtime's tests: waiting on the main thread while its events run,
// a runtime with scaled times, and the leak checks (loopback sockets come from the test kit).
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "FreePort.h"
#include "Sockets.h"
#include "TestSupport.h"
#include "console/net/IMPacket.h"
#include "console/net/NetIOHandler.h"
#include "console/net/NetMessage.h"
#include "console/net/NetUDTSocket.h"
#include "console/net/NetWorkStartup.h"

namespace corlane {

/// Runs the main thread's events until Pred holds or TimeoutMs passed; Pred's last value.
inline bool WaitForEvents(const std::function<bool()>& Pred, int TimeoutMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  QTimer wake;  // wakes the loop even when nothing is posted
  wake.start(5);
  while (!Pred()) {
    if (std::chrono::steady_clock::now() >= end) return Pred();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

/// Runs the main thread's events for Ms milliseconds (to see that nothing more comes).
inline void RunEventsFor(int Ms) {
  WaitForEvents([] { return false; }, Ms);
}

/// Times scaled for tests; few workers.
inline TConsoleNetSettings TestSettings() {
  TConsoleNetSettings s;
  s.WorkerCount = 4;
  s.ConnectTimeOut = 8000;
  s.BoxSweepInterval = 50;
  s.WatchInterval = 50;
  s.PoolSweepInterval = 50;
  s.PoolIdleTime = 1000;
  return s;
}

/// Open descriptors of the process, but for the leases of drawn test ports, which last as
/// long as the process.
inline int OpenFdCount() {
  int n = 0;
  const std::string leases = std::string(kPortLeaseFolder) + "/";
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (const dirent* e = ::readdir(d)) {
      char target[256] = {};
      const std::string link = std::string("/proc/self/fd/") + e->d_name;
      if (::readlink(link.c_str(), target, sizeof target - 1) > 0 && std::string_view(target).starts_with(leases)) continue;
      ++n;
    }
    ::closedir(d);
  }
  return n;
}

/// Nothing of the runtime is left alive: packets, messages, connections.
inline void ExpectNothingLive() {
  EXPECT_EQ(TIMPacket::LiveCount(), 0);
  EXPECT_EQ(TNetMessage::LiveCount(), 0);
  EXPECT_EQ(TNetIOHandler::LiveCount(), 0);
}

/// A runtime with UDT on loopback for each test; nothing of it, UDT sockets included, outlives
/// the test.
class TUdtLoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TConsoleNetSettings s = TestSettings();
    s.UdtLoopback = true;
    FRuntime = std::make_unique<TConsoleNetRuntime>(s, false);
  }
  void TearDown() override {
    FRuntime.reset();
    EXPECT_EQ(TNetUDTSocket::LiveCount(), 0);
    ExpectNothingLive();
  }
  std::unique_ptr<TConsoleNetRuntime> FRuntime;
};

}  // namespace corlane
