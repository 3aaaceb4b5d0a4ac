#pragma once
// The outgoing end of a router link: a connected socket wrapped in a trusted binary
// connection whose events reach the link's owner through its gate.
#include <fmt/format.h>
#include <unistd.h>

#include <exception>
#include <memory>
#include <string>

#include "link/RouterPacket.h"
#include "log/SysLog.h"
#include "net/SocketGate.h"
#include "net/SvrNetConnector.h"
#include "packet/IMBinaryPacketIO.h"
#include "sys/OwnerGate.h"

/// The new connection (holding its open reference), or nil when it could not be made (S is
/// closed and the failure logged under LogName). Connector thread.
template <class TOwner>
TIMBinaryPacketIO* OpenRouterLink(TSvrCompletionPortEngine& Engine, int S, const std::string& Context,
                                  const std::shared_ptr<TOwnerGate<TOwner>>& Gate, int32_t KeepAliveTime,
                                  const std::string& LogName) {
  SetRouterSocketNoDelay(S);
  TIMBinaryPacketIO* io = nullptr;
  try {
    io = new TIMBinaryPacketIO(Engine, S, false, Context);
  } catch (const std::exception& e) {
    ::close(S);
    SysLog().LogByTime(fmt::format("{} connection error: {}", LogName, e.what()));
    return nullptr;
  }
  // Router links are trusted server-to-server links: no send-queue bound.
  io->SetTrusty(true);
  io->SetKeepAliveTime(KeepAliveTime);
  io->SetMaxSendQueueBytes(0);
  io->OnIMBinaryPacket = Gate->Bind(
      [](TOwner& o, TSvrNetIoHandler* s, TIMBinaryPacket* p) { o.OnIMBinaryPacket(static_cast<TIMBinaryPacketIO*>(s), p); });
  io->OnClose = Gate->Bind([](TOwner& o, TSvrNetIoHandler* s) { o.OnClose(static_cast<TIMBinaryPacketIO*>(s)); });
  io->OnFree = Gate->Bind([](TOwner& o, TSvrNetIoHandler* s) { o.OnFree(static_cast<TIMBinaryPacketIO*>(s)); });
  io->OnKeepAlive = Gate->Bind([](TOwner& o, TSvrNetIoHandler* s) { o.OnKeepAlive(static_cast<TIMBinaryPacketIO*>(s)); });
  return io;
}

/// Starts connecting Connector to the router; each connected socket reaches Owner's
/// OnRouterConnected while the gate is open, else it is closed. Any thread.
template <class TOwner>
void ConnectRouterLink(TSvrNetConnector& Connector, const std::string& Host, int32_t Port,
                       const std::shared_ptr<TOwnerGate<TOwner>>& Gate, const std::string& Context, int32_t RetryTime) {
  Connector.Connect(
      Host, Port,
      GateSocket(Gate, [](TOwner& o, int S, const std::string& SocketContext) { o.OnRouterConnected(S, SocketContext); }),
      Context, RetryTime, 0);
}
