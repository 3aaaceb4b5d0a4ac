/*
 * Runs one direction of a connection's transfers and reports each byte count to a callback. TCP
 * calls are forwarded, while UDT calls pass through StartUdt, which admits one operation at a time
 * under FPending. A refused UDT operation ends on the same path as a finished one, with a count of
 * 0, so the owner handles both in one callback.
 */
#include "console/net/NetIOEventHandler.h"

#include "console/net/NetUDTEngine.h"
#include "console/net/NetUDTSocket.h"
#include "log/SysLog.h"
#include "sys/RefCounted.h"

namespace corlane {

namespace {
using TOwnerRef = TRef<TNetRefTarget>;
}  // namespace

TNetIOEventHandler::TNetIOEventHandler(TNetSocketCore& Core, TNetRefTarget& Owner, TNetSocketType SocketType,
                                       TSocketTranslatedNotify OnTransferred)
    : FSocketType(SocketType) {
  if (SocketType != TNetSocketType::tcp) RaiseError("TNetConnectionEventHandler: a UDT handler needs its UDT socket");
  FTcpEventHandler = std::make_unique<TNetEventHandler>(Core, Owner, std::move(OnTransferred));
}

TNetIOEventHandler::TNetIOEventHandler(TNetUDTSocket& Socket, TNetRefTarget& Owner, TSocketTranslatedNotify OnTransferred)
    : FSocketType(TNetSocketType::udt), FUdt(&Socket), FOwner(&Owner), FOntransferred(std::move(OnTransferred)) {}

template <class F>
void TNetIOEventHandler::StartUdt(const char* What, F Start) {
  if (FPending.load()) RaiseError(std::string("TNetConnectionEventHandler.") + What + " Error:already in pending");
  // An inactive handler returns without any callback, so a caller must not wait for a completion
  // after SetActive(false).
  if (!FActive.load()) return;
  FPending.store(true);
  // The completion holds the owner (released even when it never runs).
  auto done = [this, ref = TOwnerRef::Share(FOwner)](uint32_t n) {
    // Cleared before the callback, which may start the next operation at once; a flag still set
    // would make that call raise "already in pending".
    FPending.store(false);
    if (FOntransferred) FOntransferred(n);
  };
  // Start gets a copy of done, so the original is still usable after a refusal. It is posted
  // rather than called here because the caller is still in the middle of issuing the operation.
  if (!Start(done)) FUdt->PostCompletion([done]() mutable { done(0); });
}

void TNetIOEventHandler::Recv(void* buf, uint32_t cnt) {
  if (FTcpEventHandler) return FTcpEventHandler->Recv(buf, cnt);
  StartUdt("Recv", [&](TUDTCompletion d) { return FUdt->WSAUDTRecv(buf, static_cast<int32_t>(cnt), std::move(d)); });
}

void TNetIOEventHandler::Send(const void* buf, uint32_t cnt) {
  if (FTcpEventHandler) return FTcpEventHandler->Send(buf, cnt);
  StartUdt("Send", [&](TUDTCompletion d) { return FUdt->WSAUDTSend(buf, static_cast<int32_t>(cnt), std::move(d)); });
}

void TNetIOEventHandler::SendFile(int hdFile, int64_t iOffset, int64_t iBytes) {
  if (FSocketType != TNetSocketType::tcp) RaiseError("TNetConnectionEventHandler.SendFile not support in UDT socket");
  FTcpEventHandler->SendFile(hdFile, iOffset, iBytes);
}

void TNetIOEventHandler::UdpRecv(void* buf, uint32_t cnt) {
  if (FSocketType == TNetSocketType::tcp) RaiseError("TNetConnectionEventHandler.UdpRecv not support in TCP Socket");
  StartUdt("RecvFromAny", [&](TUDTCompletion d) { return FUdt->WSAUDPRecv(buf, static_cast<int32_t>(cnt), std::move(d)); });
}

void TNetIOEventHandler::UdpSend(const void* buf, uint32_t cnt) {
  if (FSocketType == TNetSocketType::tcp) RaiseError("TNetConnectionEventHandler.UpdSend not support in TCP Socket");
  // Bypasses StartUdt: a datagram send sets no pending flag and reports no completion.
  if (FActive.load()) FUdt->UdpSend(buf, static_cast<int32_t>(cnt));
}

bool TNetIOEventHandler::Active() const { return FTcpEventHandler ? FTcpEventHandler->Active() : FActive.load(); }
// For UDT this stops new operations only; one already started still completes and clears FPending.
void TNetIOEventHandler::SetActive(bool v) {
  if (FTcpEventHandler)
    FTcpEventHandler->SetActive(v);
  else
    FActive.store(v);
}
bool TNetIOEventHandler::Pending() const { return FTcpEventHandler ? FTcpEventHandler->Pending() : FPending.load(); }
bool TNetIOEventHandler::SendingFile() const { return FTcpEventHandler && FTcpEventHandler->SendingFile(); }

}  // namespace corlane
