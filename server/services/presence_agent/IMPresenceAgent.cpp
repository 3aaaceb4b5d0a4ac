#include "presence_agent/IMPresenceAgent.h"

#include <fmt/format.h>
#include <unistd.h>

#include <set>

#include "base/Digest.h"
#include "base/KeyStore.h"
#include "log/SysLog.h"
#include "net/SocketGate.h"
#include "net/SvrCompletionPortEngine.h"
#include "packet/IMBinaryPacketIO.h"
#include "records/IMRouterProtocol.h"
#include "records/NetParser.h"
#include "sys/SharedMemory.h"

namespace {
void WriteFrame(TIMBinaryPacketIO& IO, int32_t Cmd, const std::function<void(TSharedMemory&)>& FillHead) {
  auto p = TRef<TIMBinaryPacket>::Adopt(new TIMBinaryPacket());
  p->SetCmd(Cmd);
  if (FillHead) FillHead(*p->Head());
  IO.WritePacket(p.get());
}
}  // namespace

TIMPresenceAgent::TIMPresenceAgent(TSvrCompletionPortEngine& AEventEngine)
    : FEventEngine(AEventEngine), FGate(TOwnerGate<TIMPresenceAgent>::Create(*this)) {
  FPresenceMapUpdateQueue =
      std::make_unique<TTaskQueue<TMsg, TTask>>([this](TMsg m, TTask* t) { OnPresenceMapChangeEvent(m, t); });
  FPacketDisptachor.RegisterProcess(
      CMDS2SKeyQuery, [this](TSvrNetIoHandler* s, TIMBinaryPacket* p) { OnS2SKeyQuery(static_cast<TIMBinaryPacketIO*>(s), p); });
  FPacketDisptachor.RegisterProcess(CMDS2SLoginResult, [this](TSvrNetIoHandler* s, TIMBinaryPacket* p) {
    OnS2SLoginResult(static_cast<TIMBinaryPacketIO*>(s), p);
  });
}

TIMPresenceAgent::~TIMPresenceAgent() {
  FStopping.store(true);
  FConnector.Stop();
  FGate->Shut();
  TRef<TIMBinaryPacketIO> link;
  {
    std::lock_guard g(FLinkLock);
    link = std::move(FServerConnection);
  }
  if (link) link->Close();
  FPresenceMapUpdateQueue.reset();
}

void TIMPresenceAgent::Run() { Connect(); }

void TIMPresenceAgent::Connect() {
  if (FStopping.load()) return;
  FConnector.Connect(PresenceServerHost, PresenceServerPort,
                     GateSocket(FGate, [](TIMPresenceAgent& a, int S, const std::string& Ctx) { a.OnServerConnected(S, Ctx); }),
                     Context, kRetryMs, 0);
}

void TIMPresenceAgent::OnServerConnected(int S, const std::string& Ctx) {
  if (S < 0) return;
  if (FStopping.load()) {
    ::close(S);
    return;
  }
  TIMBinaryPacketIO* io = nullptr;
  try {
    io = new TIMBinaryPacketIO(FEventEngine, S, false, Ctx);
  } catch (const std::exception& e) {
    SysLog().LogByTime(fmt::format("[{}] IMPresenceAgent connection failed: {}", Context, e.what()));
    ::close(S);
    return;
  }
  io->SetTrusty(true);
  io->OnIMBinaryPacket = FGate->Bind([](TIMPresenceAgent& a, TSvrNetIoHandler* s, TIMBinaryPacket* p) {
    a.OnServerPacket(static_cast<TIMBinaryPacketIO*>(s), p);
  });
  io->OnClose =
      FGate->Bind([](TIMPresenceAgent& a, TSvrNetIoHandler* s) { a.OnServerClose(static_cast<TIMBinaryPacketIO*>(s)); });
  io->OnFree = FGate->Bind([](TIMPresenceAgent& a, TSvrNetIoHandler*) { a.OnServerFree(); });
  io->OnKeepAlive = [](TSvrNetIoHandler* s) { WriteFrame(*static_cast<TIMBinaryPacketIO*>(s), CMDKeepAlive, nullptr); };
  {
    std::lock_guard g(FLinkLock);
    FServerConnection = TRef<TIMBinaryPacketIO>::Share(io);
  }
  io->ReadPacket();
}

void TIMPresenceAgent::OnServerPacket(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet) {
  Packet->Head()->SetPosition(0);
  Packet->Content()->SetPosition(0);
  try {
    FPacketDisptachor.PacketDispatch(IO, Packet);
  } catch (const std::exception& e) {
    SysLog().LogByTime(fmt::format("[{}] IMPresenceAgent packet {} error: {}", Context, Packet->Cmd(), e.what()));
  }
  if (!IO->isClosing()) IO->ReadPacket();
}

void TIMPresenceAgent::OnS2SKeyQuery(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet) {
  TCMDS2SKeyQuery q;
  ReadCMDS2SKeyQuery(*Packet->Head(), q);
  TCMDS2SKeyQueryReply r;
  r.KeyTicket = MD5String(q.Key + KeyStore().Require(Keys::PresenceKeyText));
  r.ClientName = DeviceName;
  WriteFrame(*IO, CMDS2SKeyQueryReply, [&](TSharedMemory& h) { WriteCMDS2SKeyQueryReply(r, h); });
  SysLog().LogByTime(
      fmt::format("IMPresenceAgent Socket:{},REV CMDS2SKeyQuery AND TO SEND CMDS2SKeyQueryReply ", IO->LogSocket()));
}

void TIMPresenceAgent::OnS2SLoginResult(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet) {
  TCMDS2SLoginResult r;
  ReadCMDS2SLoginResult(*Packet->Head(), r);
  if (!r.ret) {
    IO->Close();
    return;
  }
  FDateTimeDiff.store(Now() - r.ServerTime);
  IO->SetKeepAliveTime(kKeepAliveMs);
  IO->SetKeepAlive(true);
  SysLog().LogByTime(fmt::format("IMPresenceAgent Socket:{},REV CMDS2SLoginResult", IO->LogSocket()));
  auto t = std::make_unique<TTask>();
  t->IO = TRef<TIMBinaryPacketIO>::Share(IO);
  Post(TMsg::LoggedIn, std::move(t));
}

void TIMPresenceAgent::OnServerClose(TIMBinaryPacketIO* IO) {
  FCanIO.store(false);
  auto t = std::make_unique<TTask>();
  t->IO = TRef<TIMBinaryPacketIO>::Share(IO);
  Post(TMsg::LinkClosed, std::move(t));
}

void TIMPresenceAgent::OnServerFree() {
  if (!FStopping.load()) Connect();
}

void TIMPresenceAgent::Presence(const std::string& name, const std::string& Device, const TSharedMemory& Presence) {
  auto t = std::make_unique<TTask>();
  t->Name = name;
  t->Device = Device;
  t->Presence = std::string(Presence.View());
  Post(TMsg::Update, std::move(t));
}

void TIMPresenceAgent::Remove(const std::string& name) {
  auto t = std::make_unique<TTask>();
  t->Name = name;
  Post(TMsg::Remove, std::move(t));
}

void TIMPresenceAgent::GroupUpdate(const std::string& name, const TStringList& Groups) {
  auto t = std::make_unique<TTask>();
  t->Name = name;
  std::set<std::string> seen;
  for (const auto& g : Groups) {
    if (t->Groups.size() >= kMaxGroups) break;
    if (seen.insert(g).second) t->Groups.push_back(g);
  }
  Post(TMsg::Groups, std::move(t));
}

TDateTime TIMPresenceAgent::GetServerTime() const { return Now() - FDateTimeDiff.load(); }

void TIMPresenceAgent::Sync() { FPresenceMapUpdateQueue->Sync(); }

void TIMPresenceAgent::Post(TMsg Msg, std::unique_ptr<TTask> Task) { FPresenceMapUpdateQueue->Post(Msg, std::move(Task)); }

void TIMPresenceAgent::OnPresenceMapChangeEvent(TMsg Msg, TTask* task) {
  try {
    switch (Msg) {
      case TMsg::LinkClosed: {
        FCanIO.store(false);
        std::lock_guard g(FLinkLock);
        if (FServerConnection.get() == task->IO.get()) FServerConnection.reset();
        break;
      }
      case TMsg::LoggedIn:
        if (!task->IO->IsClosed()) {
          DoPresenceInit(task->IO.get());
          DoGroupsInit(task->IO.get());
          FCanIO.store(true);
        }
        break;
      case TMsg::Update:
        DoPresenceUpdate(*task);
        break;
      case TMsg::Remove:
        DoPresenceRemove(*task);
        break;
      case TMsg::Groups:
        DoGroupUpdate(*task);
        break;
    }
  } catch (const std::exception& e) {
    SysLog().LogByTime(fmt::format("[{}] IMPresenceAgent queue message {} error: {}", Context, static_cast<int>(Msg), e.what()));
  }
}

void TIMPresenceAgent::DoPresenceInit(TIMBinaryPacketIO* IO) {
  WriteFrame(*IO, CMDPresenceInit, [&](TSharedMemory& h) {
    WriteStreamInt(h, 0);
    int32_t count = 0;
    for (const auto& [name, e] : FPresenceMap) {
      if (e.Presence.empty()) continue;
      WriteStreamString(h, name);
      WriteStreamDouble(h, e.Time);
      WriteStreamInt(h, static_cast<int32_t>(e.Presence.size()));
      h.Write(e.Presence);
      ++count;
    }
    int64_t end = h.Position();
    h.SetPosition(0);
    WriteStreamInt(h, count);
    h.SetPosition(end);
  });
  SysLog().LogByTime(
      fmt::format("IMPresenceAgent ServerConnection Socket:{},REV CMDS2SLoginResult TO DoPresenceInit ", IO->LogSocket()));
}

// The presence server forgets the groups of a link that closed: give them again.
void TIMPresenceAgent::DoGroupsInit(TIMBinaryPacketIO* IO) {
  for (const auto& [name, e] : FPresenceMap) {
    if (e.Groups.empty()) continue;
    WriteFrame(*IO, CMDPresenceGroupUpdate, [&](TSharedMemory& h) {
      WriteStreamString(h, name);
      WriteStreamStringArray(h, e.Groups);
    });
  }
}

TRef<TIMBinaryPacketIO> TIMPresenceAgent::SendableLink(const char* What) {
  if (!FCanIO.load()) {
    if (What) SysLog().LogByTime(std::string(What) + "  not FCanIO  !");
    return {};
  }
  TRef<TIMBinaryPacketIO> io;
  {
    std::lock_guard g(FLinkLock);
    io = FServerConnection;
  }
  if (!io || io->IsClosed()) {
    if (What) SysLog().LogByTime(std::string(What) + " FServerConnection.IsClosed  !");
    return {};
  }
  return io;
}

void TIMPresenceAgent::DoPresenceUpdate(TTask& Task) {
  SysLog().LogByTime("DoPresenceUpdate  enter !");
  TDateTime time = GetServerTime();
  TEntry& e = FPresenceMap[Task.Name];
  e.Presence = std::move(Task.Presence);
  e.Device = Task.Device;
  e.Time = time;
  if (auto io = SendableLink("DoPresenceUpdate")) {
    WriteFrame(*io, CMDPresenceUpdate, [&](TSharedMemory& h) {
      WriteStreamString(h, Task.Name);
      WriteStreamDouble(h, time);
      WriteStreamInt(h, static_cast<int32_t>(e.Presence.size()));
      h.Write(e.Presence);
    });
  }
}

void TIMPresenceAgent::DoPresenceRemove(TTask& Task) {
  auto it = FPresenceMap.find(Task.Name);
  if (it == FPresenceMap.end()) return;
  const bool had = !it->second.Presence.empty();
  const TDateTime time = it->second.Time;
  FPresenceMap.erase(it);
  if (!had) return;
  if (auto io = SendableLink(nullptr)) {
    WriteFrame(*io, CMDPresenceRemove, [&](TSharedMemory& h) {
      WriteStreamString(h, Task.Name);
      WriteStreamDouble(h, time);
    });
  }
}

void TIMPresenceAgent::DoGroupUpdate(TTask& Task) {
  FPresenceMap[Task.Name].Groups = Task.Groups;
  if (auto io = SendableLink(nullptr)) {
    WriteFrame(*io, CMDPresenceGroupUpdate, [&](TSharedMemory& h) {
      WriteStreamString(h, Task.Name);
      WriteStreamStringArray(h, Task.Groups);
    });
  }
}
