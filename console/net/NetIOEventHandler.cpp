#include "console/net/NetIOEventHandler.h"

#include "log/SysLog.h"

namespace {
[[noreturn]] void NoUdt() { RaiseError("TNetConnectionEventHandler: UDT sockets are not supported in this build"); }
}  // namespace

TNetIOEventHandler::TNetIOEventHandler(TNetSocketCore& Core, TNetRefTarget& Owner, TNetSocketType SocketType,
                                       TSocketTranslatedNotify OnTransferred)
    : FSocketType(SocketType) {
  if (SocketType != TNetSocketType::tcp) NoUdt();
  FTcpEventHandler = std::make_unique<TNetEventHandler>(Core, Owner, std::move(OnTransferred));
}

void TNetIOEventHandler::Recv(void* buf, uint32_t cnt) { FTcpEventHandler->Recv(buf, cnt); }

void TNetIOEventHandler::Send(const void* buf, uint32_t cnt) { FTcpEventHandler->Send(buf, cnt); }

void TNetIOEventHandler::SendFile(int hdFile, int64_t iOffset, int64_t iBytes) {
  if (FSocketType != TNetSocketType::tcp) RaiseError("TNetConnectionEventHandler.SendFile not support in UDT socket");
  FTcpEventHandler->SendFile(hdFile, iOffset, iBytes);
}

void TNetIOEventHandler::UdpRecv() {
  if (FSocketType == TNetSocketType::tcp) RaiseError("TNetConnectionEventHandler.UdpRecv not support in TCP Socket");
  NoUdt();
}

void TNetIOEventHandler::UdpSend(const void*, uint32_t) {
  if (FSocketType == TNetSocketType::tcp) RaiseError("TNetConnectionEventHandler.UpdSend not support in TCP Socket");
  NoUdt();
}

bool TNetIOEventHandler::Active() const { return FTcpEventHandler->Active(); }
void TNetIOEventHandler::SetActive(bool v) { FTcpEventHandler->SetActive(v); }
bool TNetIOEventHandler::Pending() const { return FTcpEventHandler->Pending(); }
bool TNetIOEventHandler::SendingFile() const { return FTcpEventHandler->SendingFile(); }
