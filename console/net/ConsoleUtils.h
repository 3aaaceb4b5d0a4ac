#pragma once
// Console-only helpers of the utility and thread units.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class TSharedMemory;

namespace corlane {

class TStream;

/// Waits while Value is non-zero: ends when Timeout (ms, -1 none) has passed or Value is 0,
/// checking every 32 ms. Any thread.
void WaitWhileNonZero(const std::atomic<int32_t>& Value, int32_t Timeout);
/// The caller runs on the QCoreApplication's thread (false when there is none). Any thread.
bool IsMainThread();
/// Network class of a host for address-translation checks: 0 for every host, so no check
/// built on it ever substitutes a host.
int GetHostNetType(const std::string& Host);
/// Releases a shared memory stream (nil ignored).
void FreeStreamObject(TSharedMemory* Stream);
/// Frees any other stream (nil ignored).
void FreeStreamObject(TStream* Stream);

/// A string read and written under its own lock. Any thread.
class TThreadSafeStringObject {
 public:
  std::string Value() const {
    std::lock_guard g(FLock);
    return FValue;
  }
  void SetValue(std::string v) {
    std::lock_guard g(FLock);
    FValue = std::move(v);
  }

 private:
  mutable std::mutex FLock;
  std::string FValue;
};

}  // namespace corlane
