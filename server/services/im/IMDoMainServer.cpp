#include "im/IMDoMainServer.h"

#include <fmt/format.h>
#include <unistd.h>

#include "base/FileUtils.h"
#include "base/Identifiers.h"
#include "base/NetWinsock2.h"
#include "base/TextUtils.h"
#include "config/PubConfiger.h"
#include "im/IMServerConfig.h"
#include "im/IMWire.h"
#include "link/RouterCommands.h"
#include "log/SysLog.h"
#include "net/SvrCompletionPortEngine.h"
#include "packet/PacketText.h"
#include "service_base/imServerEntironment.h"
#include "sys/SharedMemory.h"
#include "sys/SysQueue.h"

namespace {
enum : int32_t {
  kIOAdd = 1,
  kIORemove = 2,
  kIOClean = 3,
  kMapRegister = 1,
  kMapClosed = 2,
  kMapGroups = 3,
  kMapForceOffline = 4,
  kMapOverdue = 5,
  kMapClean = 255,
  kSync = 100,
};

TSharedMemory* StreamOfText(const std::string& Text) { return NewSharedMemory(Text); }
}  // namespace

TIMDoMainServer::TIMDoMainServer(TSvrCompletionPortEngine* AEventEngine)
    : FEventEngine(AEventEngine), FGate(std::make_shared<TCallGate<TIMDoMainServer>>(this)) {
  if (!FEventEngine) {
    FOwnEngine = std::make_unique<TSvrCompletionPortEngine>();
    FEventEngine = FOwnEngine.get();
  }
  auto drop = [](TSysQueue*, intptr_t, intptr_t b) { delete reinterpret_cast<TMainTask*>(b); };
  FIOMapUpdateQueue = std::make_unique<TSysQueue>(
      [this](TSysQueue*, intptr_t a, intptr_t b) { OnIOMapChangeEvent(a, reinterpret_cast<TMainTask*>(b)); }, drop);
  FIOMap.SetWriterQueue(FIOMapUpdateQueue.get());
  FRouterMapUpdateQueue = std::make_unique<TSysQueue>(
      [this](TSysQueue*, intptr_t a, intptr_t b) { OnRouterMapChangeEvent(a, reinterpret_cast<TMainTask*>(b)); }, drop);
  FRouterMap.SetWriterQueue(FRouterMapUpdateQueue.get());
  RegisterCommands();

  std::weak_ptr<TCallGate<TIMDoMainServer>> gate = FGate;
  FRouterDevice = std::make_unique<TIMRouterDevice>(*FEventEngine);
  FRouterDevice->OnPacket = [gate](int32_t SysFlag, const std::string& From, const TStringArray&, const TStringArray&,
                                   TSharedMemory* Content, int32_t ContentType) {
    if (auto g = gate.lock()) g->With([&](TIMDoMainServer& s) { s.OnDevicePacket(SysFlag, From, Content, ContentType); });
  };
  FRouterAgent = std::make_unique<TIMRouterAgent>(*FEventEngine);
  FRouterAgent->OnAgentBodyOverdue = [gate](TIMRouterAgent*, const TStringArray& Bodys) {
    if (auto g = gate.lock()) g->With([&](TIMDoMainServer& s) { s.OnAgentBodyOverdue(Bodys); });
  };
  FRouterAgent->OnAgentBodyRegister = [gate](TIMRouterAgent*, const std::string& Name, const std::string& Guid, bool Ok,
                                             int32_t Wait) {
    if (auto g = gate.lock()) g->With([&](TIMDoMainServer& s) { s.OnAgentBodyRegister(Name, Guid, Ok, Wait); });
  };
  FRouterAgent->OnAgentBodyForceOffLine = [gate](TIMRouterAgent*, const std::string& Body, const std::string& Ip) {
    if (auto g = gate.lock()) g->With([&](TIMDoMainServer& s) { s.OnAgentBodyForceOffLine(Body, Ip); });
  };
  FRouterAgent->OnPacket = [gate](int32_t SysFlag, const std::string& From, const TStringArray& ToBodys,
                                  const TStringArray& ToGroups, TSharedMemory* Content, int32_t ContentType) {
    if (auto g = gate.lock())
      g->With([&](TIMDoMainServer& s) { s.OnAgentPacket(SysFlag, From, ToBodys, ToGroups, Content, ContentType); });
  };
  FRouterAgent->SetContext("路由代理Client");
  FGroupMap.SetOnGroupEvent(
      [this](TIMGroupManager*, const std::string& GroupName, TGroupEvent Event) { OnGroupEvent(GroupName, Event); });
  FPresenceAgent = std::make_unique<TIMPresenceAgent>(*FEventEngine);

  FKeepAlivePacket = StreamOfText(FormatPacketHead("HEATRSP", nullptr, 0));
  TJson config = BuildServerConfigHeads(PubConfiger());
  FServerConfigPacket = StreamOfText(FormatPacketHead("IMConfig", &config, 0));
  FVersionHeads = BuildClientVersionHeads(PubConfiger());
  LoadEnvironment();
  FDistributed = IsDistributed();
}

TIMDoMainServer::~TIMDoMainServer() {
  FGate->Shut();
  FAcceptor.Stop();
  if (FTimerThread.joinable()) {
    FTimerThread.request_stop();
    FTimerThread.join();
  }
  // The queue workers use the links and the maps: they go first.
  FIOMapUpdateQueue->Close();
  FRouterMapUpdateQueue->Close();
  FIOMap.SetWriterQueue(nullptr);
  FRouterMap.SetWriterQueue(nullptr);
  FIOMapUpdateQueue.reset();
  FRouterMapUpdateQueue.reset();
  FRouterAgent.reset();
  FRouterDevice.reset();
  FPresenceAgent.reset();
  for (const auto& io : FIOMap.Read_AllIO()) io->Close();
  if (FKeepAlivePacket) FKeepAlivePacket->Release();
  if (FServerConfigPacket) FServerConfigPacket->Release();
  if (FOwnEngine) FOwnEngine->Close();
}

void TIMDoMainServer::RegisterCommands() {
  auto client = [this](const char* Cmd, void (TIMDoMainServer::*Pro)(TSvrNetIoHandler*, TIMPacket*)) {
    FPacketDispatchor.RegisterProcess(Cmd, [this, Pro](TSvrNetIoHandler* s, TIMPacket* p) { (this->*Pro)(s, p); });
  };
  client("LOGIN", &TIMDoMainServer::OnLOGIN);
  client("REG", &TIMDoMainServer::OnREG);
  client("GRP", &TIMDoMainServer::OnGRP);
  client("MSG", &TIMDoMainServer::OnMSG);
  client("HEAT", &TIMDoMainServer::OnHEAT);
  client("PresenceRegister", &TIMDoMainServer::OnPresenceRegister);
  client("PublishListUpdate", &TIMDoMainServer::OnPublishListUpdate);
  client("States-Request", &TIMDoMainServer::OnStatesRequest);
  client("StateGrpUpt", &TIMDoMainServer::OnStateGrpUpt);
  auto router = [this](const char* Cmd, void (TIMDoMainServer::*Pro)(TSvrNetIoHandler*, TIMPacket*)) {
    FRouterDispatchor.RegisterProcess(Cmd, [this, Pro](TSvrNetIoHandler* s, TIMPacket* p) { (this->*Pro)(s, p); });
  };
  router("UserValidateResult", &TIMDoMainServer::OnUserValidateResult);
  router("TicketValidate", &TIMDoMainServer::OnTicketValidate);
  router("SystemEmployeeTotalCountUpdate", &TIMDoMainServer::OnSystemEmployeeTotalCountUpdate);
  router("SystemEmployeeOnlineCountUpdate", &TIMDoMainServer::OnSystemEmployeeOnlineCountUpdate);
}

bool TIMDoMainServer::Run(const std::string& Context) {
  WinsockStartup();
  FServerId = LoadDoMainServerId(IdFolder.empty() ? ProgramFolder() : IdFolder);
  FServerName = DomainName(FServerId);
  FLoginServerName = RouterNames::SystemLoginServer;
  FFilter = std::make_unique<TIMReceiverFilter>(FServerId, FServerName);

  std::weak_ptr<TCallGate<TIMDoMainServer>> gate = FGate;
  if (!FAcceptor.Run(
          BindIP, BindPort,
          [gate](void*, int S, TNetSocketType, const std::string& Ctx) {
            bool taken = false;
            if (auto g = gate.lock())
              g->With([&](TIMDoMainServer& s) {
                taken = true;
                s.OnSocketAccept(S, Ctx);
              });
            if (!taken && S >= 0) ::close(S);
          },
          Context)) {
    SysLog().LogByTime(fmt::format("[{}] TIMDoMainServer listen on {}:{} failed", Context, BindIP, BindPort));
    return false;
  }

  FRouterAgent->SetAgentName(FServerName);
  FRouterAgent->SetRouterHost(DoMainRouterHost);
  FRouterAgent->SetRouterPort(DoMainRouterPort);
  FRouterAgent->Run();

  FPresenceAgent->PresenceServerHost = PresenceServerHost;
  FPresenceAgent->PresenceServerPort = PresenceServerPort;
  FPresenceAgent->DeviceName = FServerName;
  FPresenceAgent->Run();

  FRouterDevice->SetDeviceName(NewGuidString());
  FRouterDevice->SetRouterHost(DoMainRouterHost);
  FRouterDevice->SetRouterPort(DoMainRouterPort);
  FRouterDevice->AddToGroup(RouterGroups::MainServerGroup);
  FRouterDevice->SetContext("路由设备Client");
  FRouterDevice->Run();

  FTimerThread = std::jthread([this](std::stop_token st) { TimerLoop(st); });
  return true;
}

void TIMDoMainServer::TimerLoop(std::stop_token Stop) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lk(m);
  while (!Stop.stop_requested()) {
    cv.wait_for(lk, Stop, std::chrono::milliseconds(1000), [] { return false; });
    if (Stop.stop_requested()) break;
    PostIO(kIOClean, nullptr);
    PostRouterMap(kMapClean, nullptr);
    CheckPendingLogins();
  }
}

void TIMDoMainServer::CheckPendingLogins() {
  std::vector<std::string> late;
  {
    const int64_t now = GetTickMs();
    std::lock_guard g(FPendingLock);
    for (auto it = FPendingLogins.begin(); it != FPendingLogins.end();) {
      if (it->second <= now) {
        late.push_back(it->first);
        it = FPendingLogins.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& guid : late) {
    SysLog().LogByTime(fmt::format("TIMDoMainServer login of connection {} not answered in time, closed", guid));
    FIOMap.CloseIO(guid);
  }
}

void TIMDoMainServer::SyncQueues() {
  auto a = std::make_unique<TMainTask>();
  auto b = std::make_unique<TMainTask>();
  auto fa = a->Done.get_future();
  auto fb = b->Done.get_future();
  PostIO(kSync, std::move(a));
  PostRouterMap(kSync, std::move(b));
  fa.wait();
  fb.wait();
}

void TIMDoMainServer::PostIO(int32_t Msg, std::unique_ptr<TMainTask> Task) {
  FIOMapUpdateQueue->PostQueueData(Msg, reinterpret_cast<intptr_t>(Task.release()));
}

void TIMDoMainServer::PostRouterMap(int32_t Msg, std::unique_ptr<TMainTask> Task) {
  FRouterMapUpdateQueue->PostQueueData(Msg, reinterpret_cast<intptr_t>(Task.release()));
}

// ---- connections ----

void TIMDoMainServer::OnSocketAccept(int S, const std::string& Context) {
  if (S < 0) return;
  TIMServerPacketIO* io = nullptr;
  try {
    io = new TIMServerPacketIO(*FEventEngine, S, Context);
  } catch (const std::exception& e) {
    SysLog().LogByTime(fmt::format("[{}] TIMDoMainServer accept failed: {}", Context, e.what()));
    ::close(S);
    return;
  }
  std::weak_ptr<TCallGate<TIMDoMainServer>> gate = FGate;
  io->OnClose = [gate](TSvrNetIoHandler* s) {
    if (auto g = gate.lock()) g->With([&](TIMDoMainServer& m) { m.OnIOClose(static_cast<TIMServerPacketIO*>(s)); });
  };
  io->OnFree = [gate](TSvrNetIoHandler* s) {
    if (auto g = gate.lock()) g->With([&](TIMDoMainServer& m) { m.OnIOFree(static_cast<TIMServerPacketIO*>(s)); });
  };
  io->OnIMPacket = [gate](TSvrNetIoHandler* s, TIMPacket* p) {
    if (auto g = gate.lock()) g->With([&](TIMDoMainServer& m) { m.OnIMPacket(static_cast<TIMServerPacketIO*>(s), p); });
  };
  io->SetTimeout(kClientTimeOut);
  io->UserLock();
  io->UTag = -1;
  io->UserUnlock();

  if (FVersionHeads.is_object()) WriteHeadsPacket(io, "Ver", FVersionHeads);
  io->WriteMem(FServerConfigPacket);
  TJson challenge = NewJsonObject();
  challenge["ChallengeCode"] = io->Guid();
  challenge["ServerName"] = FServerName;
  challenge["Gmt"] = GMTNow();
  challenge["SVer"] = 1;
  WriteHeadsPacket(io, "Challenge", challenge);
  SysLog().LogByTime("主服务器登录版本号为1");

  auto t = std::make_unique<TMainTask>();
  t->IO = TRef<TSvrNetIoHandler>::Share(io);  // released once the map holds its own
  PostIO(kIOAdd, std::move(t));
}

void TIMDoMainServer::OnIMPacket(TIMServerPacketIO* IO, TIMPacket* Packet) {
  try {
    if (!FPacketDispatchor.PacketDispatch(IO, Packet))
      LogOnce(
          IO, "unknownLogged",
          fmt::format("TIMDoMainServer unknown command \"{}\" from {} ignored", Packet->Cmd().substr(0, 64), IO->RemoteHost()));
  } catch (const std::exception& e) {
    SysLog().LogByTime(fmt::format("TIMDoMainServer command {} error: {}", Packet->Cmd().substr(0, 64), e.what()));
  }
  if (!IO->isClosing()) IO->ReadPacketCmdAndHeads();
}

void TIMDoMainServer::OnIOClose(TIMServerPacketIO* IO) {
  const TSessionState st = StateOf(IO);
  {
    std::lock_guard g(FPendingLock);
    FPendingLogins.erase(IO->Guid());
  }
  FLoginKeyMap.RemoveLoginKey(IO->Guid());
  if (st.UTag == 1) {
    FPresenceAgent->Remove(st.User);
    PublishOffline(IO, st.User);
  }
  auto t = std::make_unique<TMainTask>();
  t->IO = TRef<TSvrNetIoHandler>::Share(IO);
  t->UTag = st.UTag;
  t->Name = st.User;
  PostRouterMap(kMapClosed, std::move(t));
  auto r = std::make_unique<TMainTask>();
  r->IO = TRef<TSvrNetIoHandler>::Share(IO);
  PostIO(kIORemove, std::move(r));
}

void TIMDoMainServer::OnIOFree(TIMServerPacketIO* IO) { FLoginKeyMap.RemoveLoginKey(IO->Guid()); }

void TIMDoMainServer::OnIOMapChangeEvent(intptr_t Msg, TMainTask* Task) {
  std::unique_ptr<TMainTask> task(Task);
  try {
    switch (Msg) {
      case kIOAdd: {
        FIOMap.Write_AddIO(task->IO.get());
        auto* io = static_cast<TIMServerPacketIO*>(task->IO.get());
        if (!io->IsClosed()) io->ReadPacketCmdAndHeads();
        break;
      }
      case kIORemove:
        FIOMap.Write_DelIO(task->IO.get());
        break;
      case kIOClean:
        FIOMap.Write_ClearTimeOutTableMem();
        break;
      case kSync:
        task->Done.set_value();
        break;
      default:
        break;
    }
  } catch (const std::exception& e) {
    SysLog().LogByTime(fmt::format("TIMDoMainServer IO queue message {} error: {}", Msg, e.what()));
  }
}

void TIMDoMainServer::OnRouterMapChangeEvent(intptr_t Msg, TMainTask* Task) {
  std::unique_ptr<TMainTask> task(Task);
  try {
    switch (Msg) {
      case kMapRegister:
        DoBodyRegister(*task);
        break;
      case kMapClosed:
        DoConnectionClosed(*task);
        break;
      case kMapGroups:
        DoGroupChange(*task);
        break;
      case kMapForceOffline:
        DoBodyForceOffline(*task);
        break;
      case kMapOverdue:
        DoBodyOverdue(*task);
        break;
      case kMapClean:
        FRouterMap.Write_CleanMem();
        break;
      case kSync:
        task->Done.set_value();
        break;
      default:
        break;
    }
  } catch (const std::exception& e) {
    SysLog().LogByTime(fmt::format("TIMDoMainServer user-map queue message {} error: {}", Msg, e.what()));
  }
}

TSessionState TIMDoMainServer::StateOf(TSvrNetIoHandler* IO) {
  TSessionState st;
  IO->UserLock();
  st.UTag = IO->UTag;
  st.User = IO->User;
  st.UserId = JsonInt(IO->UserValues(), "UserId", -1);
  IO->UserUnlock();
  return st;
}

bool TIMDoMainServer::NeedState(TIMServerPacketIO* IO, int32_t Need, const char* Cmd) {
  IO->UserLock();
  const int32_t tag = IO->UTag;
  IO->UserUnlock();
  if (tag >= Need) return true;
  SysLog().LogByTime(fmt::format("TIMDoMainServer {} from {} in state {} closed", Cmd, IO->RemoteHost(), tag));
  IO->Close();
  return false;
}

void TIMDoMainServer::LogOnce(TSvrNetIoHandler* IO, const char* Flag, const std::string& Text) {
  IO->UserLock();
  TJson& v = IO->UserValues();
  const bool first = !v.contains(Flag);
  if (first) v[Flag] = true;
  IO->UserUnlock();
  if (first) SysLog().LogByTime(Text);
}

// ---- router entry ----

void TIMDoMainServer::OnAgentPacket(int32_t SysFlag, const std::string& From, const TStringArray& ToBodys,
                                    const TStringArray& ToGroups, TSharedMemory* Content, int32_t ContentType) {
  if (SysFlag == 0 && ToBodys.size() == 1 && ToBodys[0] == FServerName) {
    if (ContentType == kRouterMessageText) DispatchRouterPacket(From, Content);
    return;
  }
  DeliverMessage(SysFlag, From, true, ContentType, Content, ToGroups, ToBodys);
}

void TIMDoMainServer::OnDevicePacket(int32_t, const std::string& From, TSharedMemory* Content, int32_t ContentType) {
  if (ContentType == kRouterMessageText) DispatchRouterPacket(From, Content);
}

void TIMDoMainServer::DispatchRouterPacket(const std::string& From, TSharedMemory* Content) {
  if (!Content) return;
  Content->SetPosition(0);
  TRef<TIMPacket> p = TRef<TIMPacket>::Adopt(StreamToPacket(*Content));
  if (!p) return;
  p->SetFrom(From);
  try {
    FRouterDispatchor.PacketDispatch(nullptr, p.get());
  } catch (const std::exception& e) {
    SysLog().LogByTime(fmt::format("TIMDoMainServer router command {} error: {}", p->Cmd().substr(0, 64), e.what()));
  }
}

void TIMDoMainServer::OnGroupEvent(const std::string& GroupName, TGroupEvent Event) {
  if (Event == TGroupEvent::geAdd)
    FRouterAgent->RegisterGroup(GroupName);
  else
    FRouterAgent->UnRegisterGroup(GroupName);
}

void TIMDoMainServer::SendServerPacket(TIMPacket* Packet, const std::string& Body) {
  TSharedMemory* m = PacketToStream(Packet);
  FRouterAgent->SendMessage(m, FServerName, {Body}, {}, 0, kRouterMessageText);
  m->Release();
}
