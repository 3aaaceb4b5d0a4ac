#include "presence_agent/IMPresenceAgent.h"

#include <fmt/format.h>

#include <set>

#include "base/KeyStore.h"
#include "link/RouterPacket.h"
#include "log/SysLog.h"
#include "packet/IMBinaryPacketIO.h"
#include "records/IMRouterProtocol.h"
#include "records/NetParser.h"
#include "sys/SharedMemory.h"

namespace {
const TRouterLinkSetup kPresenceLink{.LogName = "IMPresenceAgent",
                                     .KeyName = Keys::PresenceKeyText,
                                     .KeepAliveTime = TIMPresenceAgent::kKeepAliveMs,
                                     .KeepAliveFromLogin = true,
                                     .CloseOnRefusedLogin = true};
}  // namespace

TIMPresenceAgent::TIMPresenceAgent(TSvrCompletionPortEngine& AEventEngine) : TRouterLink(AEventEngine, kPresenceLink) {
  FPresenceMapUpdateQueue =
      std::make_unique<TTaskQueue<TMsg, TTask>>([this](TMsg m, TTask* t) { OnPresenceMapChangeEvent(m, t); });
}

TIMPresenceAgent::~TIMPresenceAgent() {
  StopLink();
  FPresenceMapUpdateQueue.reset();
}

void TIMPresenceAgent::Run() {
  SetRouterHost(PresenceServerHost);
  SetRouterPort(PresenceServerPort);
  SetContext(Context);
  StartLink();
}

void TIMPresenceAgent::FillKeyReply(TCMDS2SKeyQueryReply& Reply, bool) { Reply.ClientName = DeviceName; }

void TIMPresenceAgent::OnLinkEvent(TRouterLinkEvent Event, TIMBinaryPacketIO* IO) {
  if (Event == TRouterLinkEvent::KeyAnswered) {
    SysLog().LogByTime(
        fmt::format("IMPresenceAgent Socket:{},REV CMDS2SKeyQuery AND TO SEND CMDS2SKeyQueryReply ", IO->LogSocket()));
  } else if (Event == TRouterLinkEvent::LoginRefused) {
    SysLog().LogByTime(
        fmt::format("IMPresenceAgent Socket:{} error: the presence server refused the name [{}]: another "
                    "live main server holds it (each main server needs its own DoMainServer.ID)",
                    IO->LogSocket(), DeviceName));
  } else if (Event == TRouterLinkEvent::Closed) {
    FCanIO.store(false);
    auto t = std::make_unique<TTask>();
    t->IO = TRef<TIMBinaryPacketIO>::Share(IO);
    Post(TMsg::LinkClosed, std::move(t));
  }
}

void TIMPresenceAgent::OnLoggedIn(TIMBinaryPacketIO* IO, const TCMDS2SLoginResult& Result) {
  FDateTimeDiff.store(Now() - Result.ServerTime);
  SysLog().LogByTime(fmt::format("IMPresenceAgent Socket:{},REV CMDS2SLoginResult", IO->LogSocket()));
  auto t = std::make_unique<TTask>();
  t->IO = TRef<TIMBinaryPacketIO>::Share(IO);
  Post(TMsg::LoggedIn, std::move(t));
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
      case TMsg::LinkClosed:
        FCanIO.store(false);
        break;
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
  SendRouterPacket(IO, CMDPresenceInit, [&](TSharedMemory& h) {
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
    SendRouterPacket(IO, CMDPresenceGroupUpdate, [&name = name, &groups = e.Groups](TSharedMemory& h) {
      WriteStreamString(h, name);
      WriteStreamStringArray(h, groups);
    });
  }
}

TRef<TIMBinaryPacketIO> TIMPresenceAgent::SendableLink(const char* What) {
  if (!FCanIO.load()) {
    if (What) SysLog().LogByTime(std::string(What) + "  not FCanIO  !");
    return {};
  }
  TRef<TIMBinaryPacketIO> io = CurrentConnection();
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
    SendRouterPacket(io.get(), CMDPresenceUpdate, [&](TSharedMemory& h) {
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
    SendRouterPacket(io.get(), CMDPresenceRemove, [&](TSharedMemory& h) {
      WriteStreamString(h, Task.Name);
      WriteStreamDouble(h, time);
    });
  }
}

void TIMPresenceAgent::DoGroupUpdate(TTask& Task) {
  FPresenceMap[Task.Name].Groups = Task.Groups;
  if (auto io = SendableLink(nullptr)) {
    SendRouterPacket(io.get(), CMDPresenceGroupUpdate, [&](TSharedMemory& h) {
      WriteStreamString(h, Task.Name);
      WriteStreamStringArray(h, Task.Groups);
    });
  }
}
