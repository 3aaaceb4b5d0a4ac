/*
 * Runs one outgoing link through a repeating cycle: connect, answer the key query, take the login
 * result, keep alive, close, free, connect again. Callbacks from the connector and the connection
 * pass through FGate, so none reaches the object once StopLink has shut it. FLock guards the
 * connection and the login key, while atomics carry the state that callbacks on different threads
 * share. The active count decides readiness: the derived class raises it with MarkActive, and
 * closing lowers it.
 */
#include "link/RouterLink.h"

#include <fmt/format.h>
#include <unistd.h>

#include <exception>

#include "link/RouterCommands.h"
#include "link/RouterKey.h"
#include "link/RouterPacket.h"
#include "log/SysLog.h"
#include "net/NetClock.h"
#include "net/SocketGate.h"
#include "net/SvrCompletionPortEngine.h"

TRouterLink::TRouterLink(TSvrCompletionPortEngine& Engine, const TRouterLinkSetup& Setup)
    : FSetup(Setup), FEngine(Engine), FGate(TGate::Create(*this)) {
  LinkCommands();  // a repeated command raises here
}

const TRouterLink::TLinkCommands& TRouterLink::LinkCommands() {
  using S = TRouterLink;
  // The last argument is the fallback: a command not listed here goes to the derived class through
  // OnLinkPacket.
  static const TLinkCommands table(
      {{RouterCmd::CMDS2SKeyQuery, &S::OnKeyQuery}, {RouterCmd::CMDS2SLoginResult, &S::OnLoginResult}}, &S::OnLinkPacket);
  return table;
}

TRouterLink::~TRouterLink() { StopLink(); }

void TRouterLink::StartLink() {
  FActiveRefCount.store(0);
  Connect();
}

void TRouterLink::StopLink() {
  // Shut first, so closing the connection below cannot call back into OnClose or OnFree and start
  // a new connect.
  FGate->Shut();
  FConnector.Stop();
  TRef<TIMBinaryPacketIO> io;
  {
    std::lock_guard g(FLock);
    // Taken out under the lock and closed outside it; a second call finds nothing to close.
    io = std::move(FConnection);
  }
  if (io) io->Close();
}

void TRouterLink::MarkActive() {
  int32_t expected = 0;
  // Only 0 becomes 1. If the connection closed meanwhile, the count is already -1 and a late login
  // cannot mark the link ready.
  FActiveRefCount.compare_exchange_strong(expected, 1);
}

TRef<TIMBinaryPacketIO> TRouterLink::CurrentConnection() const {
  std::lock_guard g(FLock);
  return FConnection;
}

TRef<TIMBinaryPacketIO> TRouterLink::ReadyConnection() const {
  if (!IsReady()) return {};
  return CurrentConnection();
}

void TRouterLink::Connect() {
  FConnector.Connect(FHost, FPort,
                     GateSocket(FGate, [](TRouterLink& l, int S, const std::string& Context) { l.OnConnected(S, Context); }),
                     FContext, kRetryTime, 0);
}

void TRouterLink::OnConnected(int S, const std::string& SocketContext) {
  if (S < 0) return;
  // State of the previous connection is cleared before the new one can deliver a callback;
  // FRefusal stays, so the reason outlives the reconnect.
  FReloginRefCount.store(0);
  FActiveRefCount.store(0);
  FLastHeardMs.store(NetNowMs());
  FAwaitingResult.store(false);
  SetRouterSocketNoDelay(S);
  TIMBinaryPacketIO* io = nullptr;
  try {
    io = new TIMBinaryPacketIO(FEngine, S, false, SocketContext);
  } catch (const std::exception& e) {
    ::close(S);
    SysLog().LogByTime(fmt::format("[{}] {} connection error: {}", FContext, FSetup.LogName, e.what()));
    Connect();
    return;
  }
  io->SetTrusty(true);
  io->SetKeepAliveTime(FSetup.KeepAliveTime);
  UnboundServerLink(*io);
  io->OnIMBinaryPacket = FGate->Bind(
      [](TRouterLink& l, TSvrNetIoHandler* s, TIMBinaryPacket* p) { l.OnPacket(static_cast<TIMBinaryPacketIO*>(s), p); });
  io->OnClose = FGate->Bind([](TRouterLink& l, TSvrNetIoHandler* s) { l.OnClose(static_cast<TIMBinaryPacketIO*>(s)); });
  io->OnFree = FGate->Bind([](TRouterLink& l, TSvrNetIoHandler* s) { l.OnFree(static_cast<TIMBinaryPacketIO*>(s)); });
  io->OnKeepAlive = FGate->Bind([](TRouterLink& l, TSvrNetIoHandler* s) { l.OnKeepAlive(static_cast<TIMBinaryPacketIO*>(s)); });
  {
    std::lock_guard g(FLock);
    // Made current before the first read, so a packet or close that follows at once finds it in
    // place.
    FConnection = TRef<TIMBinaryPacketIO>::Share(io);
  }
  OnLinkEvent(TRouterLinkEvent::Connected, io);
  io->ReadPacket();
}

void TRouterLink::OnPacket(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet) {
  FLastHeardMs.store(NetNowMs(), std::memory_order_relaxed);
  if (FSetup.ReadAhead && !IO->isClosing()) IO->ReadPacket();
  Packet->Head()->SetPosition(0);
  Packet->Content()->SetPosition(0);
  try {
    LinkCommands().Dispatch(*this, Packet->Cmd(), IO, Packet);
  } catch (const std::exception& e) {
    SysLog().LogByTime(
        fmt::format("[{}] {}.OnIMBinaryPacket Cmd:{} Error: {}", FContext, FSetup.LogName, Packet->Cmd(), e.what()));
  }
  // Without ReadAhead the next read waits for the handler, so packets are handled one at a time; a
  // handler may have closed the link.
  if (!FSetup.ReadAhead && !IO->isClosing()) IO->ReadPacket();
}

void TRouterLink::SendKeyReply(TIMBinaryPacketIO* IO, bool Relogin) {
  TCMDS2SKeyQueryReply reply;
  {
    std::lock_guard g(FLock);
    reply.KeyTicket = FLoginKey;
  }
  // Called outside FLock, which is not recursive: a hook that asks for CurrentConnection would
  // otherwise deadlock.
  FillKeyReply(reply, Relogin);
  SendRouterPacket(IO, RouterCmd::CMDS2SKeyQueryReply, [&](TSharedMemory& s) { WriteCMDS2SKeyQueryReply(reply, s); });
}

void TRouterLink::OnKeyQuery(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet) {
  TCMDS2SKeyQuery query;
  ReadCMDS2SKeyQuery(*Packet->Head(), query);
  {
    std::lock_guard g(FLock);
    FLoginKey = LinkKeyTicket(query.Key, FSetup.KeyName);
  }
  // Set before the reply goes out, because the result or the close may arrive on another thread
  // straight after.
  FAwaitingResult.store(true);
  SendKeyReply(IO, false);
  OnLinkEvent(TRouterLinkEvent::KeyAnswered, IO);
  if (!FSetup.KeepAliveFromLogin) IO->SetKeepAlive(true);
}

void TRouterLink::OnLoginResult(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet) {
  TCMDS2SLoginResult result;
  ReadCMDS2SLoginResult(*Packet->Head(), result);
  FAwaitingResult.store(false);
  if (!result.ret) {
    FRefusal.store(TRouterLinkRefusal::Login);
    OnLinkEvent(TRouterLinkEvent::LoginRefused, IO);
    if (FSetup.CloseOnRefusedLogin)
      IO->Close();
    else
      FReloginRefCount.fetch_add(1);
    return;
  }
  FRefusal.store(TRouterLinkRefusal::None);
  if (FSetup.KeepAliveFromLogin) IO->SetKeepAlive(true);
  OnLoggedIn(IO, result);
}

void TRouterLink::OnClose(TIMBinaryPacketIO* IO) {
  // A ready link goes from 1 to 0, one that never logged in from 0 to -1; neither counts as ready,
  // and the next connect resets it.
  FActiveRefCount.fetch_sub(1);
  TRef<TIMBinaryPacketIO> old;
  {
    std::lock_guard g(FLock);
    // Only the current connection is dropped; for another one old stays nil and no key refusal is
    // reported.
    if (FConnection.get() == IO) old = std::move(FConnection);
  }
  // A peer that finds the key ticket wrong closes without a word: the two processes were
  // given different keys.ini files. Logged once per series of refusals.
  if (old && FAwaitingResult.exchange(false)) {
    if (FRefusal.exchange(TRouterLinkRefusal::Key) != TRouterLinkRefusal::Key)
      SysLog().LogByTime(
          fmt::format("[{}] {} error: {}:{} closed the link after the key reply: its {} is not the one in "
                      "this process's keys.ini (copy keys.ini from the process that runs it)",
                      FContext, FSetup.LogName, FHost, FPort, FSetup.KeyName));
    OnLinkEvent(TRouterLinkEvent::KeyRefused, IO);
  }
  OnLinkEvent(TRouterLinkEvent::Closed, IO);
  if (FSetup.DelayFreeTime > 0) IO->DelayFree(FSetup.DelayFreeTime);
}

void TRouterLink::OnFree(TIMBinaryPacketIO* IO) {
  OnLinkEvent(TRouterLinkEvent::Freed, IO);
  // Reconnecting waits for the free, so a DelayFreeTime of 3000 puts about 3 seconds between the
  // close and the next try.
  Connect();
}

void TRouterLink::OnKeepAlive(TIMBinaryPacketIO* IO) {
  const int32_t silence = FSilenceTimeOut.load();
  const int64_t quiet = NetNowMs() - FLastHeardMs.load(std::memory_order_relaxed);
  // Checked only at keep-alive ticks: with a limit of 10000 ms and ticks every 3000 ms, a peer
  // last heard at 0 is dropped at the tick at 12000.
  if (silence > 0 && quiet >= silence) {
    SysLog().LogByTime(fmt::format("[{}] {} Socket:{}: nothing heard from {}:{} for {} ms; closing the link to connect again",
                                   FContext, FSetup.LogName, IO->LogSocket(), FHost, FPort, quiet));
    FAwaitingResult.store(false);  // closed here, not refused by the peer
    IO->Close();
    return;
  }
  // One refusal pays for one repeated reply; if that is refused too, OnLoginResult raises the
  // count again and the next tick retries.
  if (FReloginRefCount.load() > 0) {
    FReloginRefCount.fetch_sub(1);
    SendKeyReply(IO, true);
    OnLinkEvent(TRouterLinkEvent::Relogin, IO);
  }
  SendRouterPacket(IO, RouterCmd::CMDKeepAlive);
}
