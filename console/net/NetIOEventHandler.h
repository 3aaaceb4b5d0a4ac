#pragma once
// TNetIOEventHandler: one direction of a connection. TCP forwards to a TNetEventHandler; UDT
// starts the UDT socket's overlapped operations, which complete on the UDT engine's worker.
#include <atomic>
#include <cstdint>
#include <memory>

#include "console/net/NetDispatchs.h"
#include "console/net/NetEventHandler.h"

namespace corlane {

class TNetUDTSocket;

class TNetIOEventHandler {
 public:
  TNetIOEventHandler(TNetSocketCore& Core, TNetRefTarget& Owner, TNetSocketType SocketType,
                     TSocketTranslatedNotify OnTransferred);
  /// Over a UDT socket (the owner keeps it alive).
  TNetIOEventHandler(TNetUDTSocket& Socket, TNetRefTarget& Owner, TSocketTranslatedNotify OnTransferred);

  /// Any thread.
  void Recv(void* buf, uint32_t cnt);
  void Send(const void* buf, uint32_t cnt);
  /// TCP only: raises "TNetConnectionEventHandler.SendFile not support in UDT socket" on UDT.
  void SendFile(int hdFile, int64_t iOffset, int64_t iBytes);
  /// UDT only: raise on TCP.
  void UdpRecv(void* buf, uint32_t cnt);
  void UdpSend(const void* buf, uint32_t cnt);

  bool Active() const;
  void SetActive(bool v);
  bool Pending() const;
  bool SendingFile() const;
  TNetSocketType SocketType() const { return FSocketType; }

 private:
  /// Starts one UDT operation through Start; a refusal reports 0 on the engine's worker.
  template <class F>
  void StartUdt(const char* What, F Start);

  TNetSocketType FSocketType;
  std::unique_ptr<TNetEventHandler> FTcpEventHandler;  // nil for UDT
  TNetUDTSocket* FUdt = nullptr;
  TNetRefTarget* FOwner = nullptr;
  TSocketTranslatedNotify FOntransferred;
  std::atomic<bool> FActive{true};
  std::atomic<bool> FPending{false};
};

}  // namespace corlane
