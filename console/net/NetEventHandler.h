#pragma once
// TNetEventHandler: one direction of one socket, one operation at a time. Operations may be
// started from any thread; they are issued and completed on the socket's strand, and each
// started operation reports once through OnTransferred (0: failure or orderly close).
#include <atomic>
#include <cstdint>
#include <functional>

#include "net/NetRefTarget.h"

namespace corlane {

struct TNetSocketCore;

using TSocketTranslatedNotify = std::function<void(uint32_t Transferred)>;

class TNetEventHandler {
 public:
  /// Owner keeps the core and this handler alive; every pending operation holds a reference of it.
  TNetEventHandler(TNetSocketCore& Core, TNetRefTarget& Owner, TSocketTranslatedNotify OnTransferred);
  TNetEventHandler(const TNetEventHandler&) = delete;
  TNetEventHandler& operator=(const TNetEventHandler&) = delete;

  /// Any thread. Nothing happens on an inactive handler; a second operation while one is
  /// pending raises "... already in pending".
  void Recv(void* buf, uint32_t cnt);
  void Send(const void* buf, uint32_t cnt);
  /// Sends up to iBytes of the open file hdFile from iOffset (sendfile).
  void SendFile(int hdFile, int64_t iOffset, int64_t iBytes);

  bool Active() const { return FActive.load(); }
  void SetActive(bool v) { FActive.store(v); }
  bool Pending() const { return FPending.load(); }
  bool SendingFile() const { return FSendingFile.load(); }
  int LastError() const { return FLastError.load(); }

 private:
  void StartRecv(void* buf, uint32_t cnt);
  void StartSend(const void* buf, uint32_t cnt);
  void StartSendFile(int hdFile, int64_t iOffset, int64_t iBytes);
  void TrySendFile(int hdFile, int64_t iOffset, int64_t iBytes);
  /// Reports Transferred later on the strand (never inside the call that started the operation).
  void PostComplete(uint32_t Transferred);
  void Complete(uint32_t Transferred);
  bool Begin(const char* What);

  TNetSocketCore& FCore;
  TNetRefTarget& FOwner;
  TSocketTranslatedNotify FOntransferred;
  std::atomic<bool> FActive{true};
  std::atomic<bool> FPending{false};
  std::atomic<bool> FSendingFile{false};
  std::atomic<int> FLastError{0};
};

}  // namespace corlane
