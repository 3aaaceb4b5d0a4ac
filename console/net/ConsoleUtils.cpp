/*
 * Small helpers for waiting on a counter, recognising Qt's main thread and releasing streams.
 */
#include "console/net/ConsoleUtils.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <thread>

#include "console/net/Stream.h"
#include "sys/SharedMemory.h"

namespace corlane {

void WaitWhileNonZero(const std::atomic<int32_t>& Value, int32_t Timeout) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    // -1 waits without limit and 0 returns at once. The check runs about every 32 ms, so a limit
    // of 100 ends near 128.
    if (Timeout != -1 && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(Timeout)) return;
    if (Value.load() == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(32));
  }
}

bool IsMainThread() {
  // Before the application object exists the answer is false on every thread.
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

int GetHostNetType(const std::string&) { return 0; }

void FreeStreamObject(TSharedMemory* Stream) {
  if (Stream) Stream->Release();
}

void FreeStreamObject(TStream* Stream) { delete Stream; }

}  // namespace corlane
