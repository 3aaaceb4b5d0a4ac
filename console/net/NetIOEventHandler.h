#pragma once
// TNetIOEventHandler: one direction of a connection. TCP forwards to a TNetEventHandler; the
// UDT transport adds its own operations here.
#include <cstdint>
#include <memory>

#include "console/net/NetDispatchs.h"
#include "console/net/NetEventHandler.h"

class TNetIOEventHandler {
 public:
  TNetIOEventHandler(TNetSocketCore& Core, TNetRefTarget& Owner, TNetSocketType SocketType,
                     TSocketTranslatedNotify OnTransferred);

  /// Any thread.
  void Recv(void* buf, uint32_t cnt);
  void Send(const void* buf, uint32_t cnt);
  /// TCP only: raises "TNetConnectionEventHandler.SendFile not support in UDT socket" on UDT.
  void SendFile(int hdFile, int64_t iOffset, int64_t iBytes);
  /// UDT only: raise on TCP.
  void UdpRecv();
  void UdpSend(const void* buf, uint32_t cnt);

  bool Active() const;
  void SetActive(bool v);
  bool Pending() const;
  bool SendingFile() const;
  TNetSocketType SocketType() const { return FSocketType; }

 private:
  TNetSocketType FSocketType;
  std::unique_ptr<TNetEventHandler> FTcpEventHandler;  // nil for UDT
};
