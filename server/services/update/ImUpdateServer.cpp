/*
 * Runs a challenge, a queue for a limited number of slots, and the answers to file requests, all
 * on one connection per client. A right challenge answer leads to RequestWork, which grants a slot
 * or queues the connection; closing connections and a one-second timer move the queue on.
 * FWorkingCount and FWaitingList change under the base class's lock, and a connection's user lock
 * is taken inside that lock, never around it. The user tag on the session tells whether a
 * connection is counted in FWorkingCount, so tag and count must change together.
 */
#include "update/ImUpdateServer.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <vector>

#include "base/Digest.h"
#include "base/FileUtils.h"
#include "base/KeyStore.h"
#include "base/StringCipher.h"
#include "log/SafeLogText.h"
#include "log/SysLog.h"
#include "net/AcceptedConnection.h"
#include "net/NetClock.h"
#include "net/SvrCompletionPortEngine.h"
#include "net/UserLock.h"
#include "packet/IMHeads.h"
#include "packet/IMPacket.h"
#include "packet/IMServerPacketIO.h"
#include "service_base/FileLoadAnswer.h"
#include "service_base/ServiceAddresses.h"
#include "sys/ServiceContext.h"

namespace {
constexpr const char* kContext = "UpdateServer";
/// The user tag written after each "FileLoad" answer.
constexpr int32_t kLoadSentTag = 1;

TRef<TIMPacket> NewPacket(const std::string& Cmd) {
  auto p = TRef<TIMPacket>::Adopt(new TIMPacket(false));
  p->SetCmd(Cmd);
  return p;
}

// IO must be a TIMServerPacketIO, as the connections made in OnSocketAccept are; the cast does not
// check it.
bool Write(TSvrNetIoHandler* IO, const std::string& Cmd) {
  auto p = NewPacket(Cmd);
  return static_cast<TIMServerPacketIO*>(IO)->WritePacket(p.get());
}
}  // namespace

// Folder is joined by plain concatenation, so it must end in a slash: "/srv/" gives
// "/srv/data/clientupdate".
TIMUpdateServer::TIMUpdateServer(const std::string& RouterHost, int32_t RouterPort, TSvrCompletionPortEngine* AEventEngine,
                                 const std::string& Folder, std::string KeyText)
    : TIMAppServerBaseEx(RouterHost, RouterPort, {}, kContext, "", AEventEngine),
      FFolder(Folder + "data/clientupdate"),
      FKeyText(std::move(KeyText)) {
  Commands();  // a table's repeated command raises here
  ChallengeCommands();
  std::error_code ec;
  std::filesystem::create_directories(FFolder, ec);
}

const TIMUpdateServer::TPacketCommands& TIMUpdateServer::Commands() {
  using S = TIMUpdateServer;
  static const TPacketCommands table(
      {{"ChanllengeRevert", &S::OnChanllengeRevert}, {"HEAT", &S::OnHEAT}, {"FileLoad", &S::OnFileLoad}});
  return table;
}

const TIMUpdateServer::TPacketCommands& TIMUpdateServer::ChallengeCommands() {
  using S = TIMUpdateServer;
  static const TPacketCommands table({{"ChanllengeRevert", &S::OnChanllengeRevert}}, &S::OnNotChallenged);
  return table;
}

TIMUpdateServer::TIMUpdateServer(const TServiceContext& Context)
    : TIMUpdateServer("127.0.0.1", ServiceAddresses::RouterPort.Read(Context.Config), Context.Engine, Context.Folder,
                      KeyStore().Require(Keys::UpdateKeyText)) {
  FBindIP = ServiceAddresses::UpdateIP.Read(Context.Config);
  FBindPort = ServiceAddresses::UpdatePort.Read(Context.Config);
}

// The timer and the gated callbacks call into this object, so both are stopped before the
// connections and the queue are taken apart. FGate is null when Start was never called.
TIMUpdateServer::~TIMUpdateServer() {
  FTimer.Stop();
  if (FGate) FGate->Shut();
  StopServer();
  // The base closes every connection, those in line among them.
  Lock();
  FWaitingList.clear();
  Unlock();
}

bool TIMUpdateServer::Start() {
  // The gate must exist before Run, because OnSocketAccept binds the connection callbacks through
  // it.
  FGate = TOwnerGate<TIMUpdateServer>::Create(*this);
  FTimer.Start(1000, [this] {
    ReclaimIdleSlots();
    NextWaiting();
  });
  return Run(FBindIP, FBindPort, kContext);
}

// Encrypts Code with the key text and takes the MD5 text of the result. OnChanllengeRevert
// computes the same from the connection's Guid and compares the two as exact text, so letter case
// counts.
std::string TIMUpdateServer::ChallengeAnswer(const std::string& Code, const std::string& KeyText) {
  return MD5String(EncryptString(Code, KeyText));
}

// "/a.bin", "\a.bin" and "C:a.bin" fail the first test; a name that joins to nothing or to the
// folder itself is refused after it.
std::optional<std::string> TIMUpdateServer::UpdateFolder(const std::string& FileName) const {
  // Not rooted, no drive: a name inside the folder.
  if (FileName.empty() || FileName[0] == '/' || FileName[0] == '\\' || FileName.find(':') != std::string::npos)
    return std::nullopt;
  auto p = JoinRelativePath(FFolder, FileName);
  if (!p || *p == FFolder) return std::nullopt;
  return p;
}

int32_t TIMUpdateServer::WorkingCount() {
  Lock();
  const int32_t n = FWorkingCount;
  Unlock();
  return n;
}

size_t TIMUpdateServer::WaitingCount() {
  Lock();
  const size_t n = FWaitingList.size();
  Unlock();
  return n;
}

void TIMUpdateServer::OnSocketAccept(void*, int S, TNetSocketType, const std::string& Context) {
  auto* io = NewAcceptedConnection<TIMServerPacketIO>(*FEventEngine, S, Context, kContext);
  if (!io) return;
  { TUserLock<TUpdateSession> s(*io); }
  // The service holds each connection until it closes, and closes what is left when it goes.
  AddConnection(io);
  // Every command of this service is content-free.
  io->OnIMPacketCommandCheck = [](const std::string&, int32_t DataLen, int32_t&, bool& Pass) { Pass = DataLen == 0; };
  // The callback is stored on io itself, so it captures a plain pointer.
  io->OnIMPacketOnHeadsCheck = [io](TIMPacket*) { io->ReadPacketContent(); };
  // The slot goes back as soon as its connection closes, so the next in line starts at once.
  io->OnClose = FGate->Bind([](TIMUpdateServer& u, TSvrNetIoHandler* s) {
    // Out of the queue first, since ReleaseWork goes on to admit the next in line.
    u.RemoveWaiting(s);
    u.ReleaseWork(s);
    u.RemoveConnection(s->Guid());
  });
  // ReleaseWork may run at close and again here; the tag cleared by the first call keeps the count
  // from dropping twice.
  io->OnFree = FGate->Bind([](TIMUpdateServer& u, TSvrNetIoHandler* s) { u.ReleaseWork(s); });
  io->OnUserTag = FGate->Bind([](TIMUpdateServer& u, TSvrNetIoHandler* s, int32_t Tag) {
    if (Tag == kLoadSentTag) u.OnLoadSent(s);
  });
  io->OnIMPacket = FGate->Bind([](TIMUpdateServer& u, TSvrNetIoHandler* s, TIMPacket* p) {
    auto* sio = static_cast<TIMServerPacketIO*>(s);
    u.OnIMPacket(sio, p);
    // Reads are chained by hand: the next command is asked for after this packet is handled,
    // unless the handler closed the connection or the read state is not rsNone.
    if (!sio->isClosing() && sio->ReadState() == TIMServerPacketReadState::rsNone) sio->ReadPacketCmdAndHeads();
  });
  // The code is the connection's own Guid, so nothing extra is stored for checking the answer. The
  // callbacks are in place before this first write and the read after it.
  auto key = NewPacket("ChallengeKey");
  key->Heads()["Code"] = io->Guid();
  io->WritePacket(key.get());
  io->ReadPacketCmdAndHeads();
}

// A std::exception from a handler is logged and goes no further, so the callback in OnSocketAccept
// carries on reading from this connection.
void TIMUpdateServer::OnIMPacket(TIMServerPacketIO* IO, TIMPacket* Packet) {
  try {
    (IO->IsValidated() ? Commands() : ChallengeCommands()).Dispatch(*this, Packet->Cmd(), IO, Packet);
  } catch (const std::exception& e) {
    SysLog().LogByTime(fmt::format("[{}] {} failed: {}", kContext, SafeLogText(Packet->Cmd()), e.what()));
  }
}

void TIMUpdateServer::OnNotChallenged(TIMServerPacketIO* IO, TIMPacket*) { IO->Close(); }

void TIMUpdateServer::OnChanllengeRevert(TIMServerPacketIO* IO, TIMPacket* Packet) {
  if (IO->IsValidated()) return;  // answered once
  const std::string code = JsonText(*Packet->HeadsObject(), "Code");
  if (code != ChallengeAnswer(IO->Guid(), FKeyText)) {
    SysLog().LogByTime(fmt::format("[{}] wrong challenge answer, Socket:{}", kContext, IO->LogSocket()));
    IO->Close();
    return;
  }
  // From the next packet on, OnIMPacket uses the full command table. A repeated answer returns at
  // the top, so a connection cannot request a second slot this way.
  IO->SetIsValidated(true);
  RequestWork(IO);
}

void TIMUpdateServer::OnHEAT(TIMServerPacketIO* IO, TIMPacket*) { Write(IO, "HEATRSP"); }

// Idle time counts from admission: with the default of 10000 ms, a client admitted at 5000 that
// asks for nothing can lose its slot from 15000 on.
void TIMUpdateServer::GiveSlot(TSvrNetIoHandler* IO) {
  ++FWorkingCount;
  {
    TUserLock<TUpdateSession> s(*IO);
    s->UTag = kWorkingTag;
    s->IdleSince = NetNowMs();
  }
  Write(IO, "BeginWork");
}

// The test and the count share one lock, so two clients cannot both take the last slot. With 49
// slots in use the next client gets "BeginWork" and the one after it "BusyWait".
void TIMUpdateServer::RequestWork(TIMServerPacketIO* IO) {
  Lock();
  if (FWorkingCount < MaxWorking) {
    GiveSlot(IO);
  } else {
    // Written while the lock is held, so "BusyWait" comes before any "BeginWork" that a later
    // admission sends to this connection.
    Write(IO, "BusyWait");
    FWaitingList.push_back(TRef<TSvrNetIoHandler>::Share(IO));
  }
  Unlock();
}

// Closing connections are dropped without using up the call: the loop ends at the first live
// client, at an empty queue or when the slots are full.
void TIMUpdateServer::NextWaiting() {
  Lock();
  while (FWorkingCount < MaxWorking && !FWaitingList.empty()) {
    TRef<TSvrNetIoHandler> io = std::move(FWaitingList.front());
    FWaitingList.pop_front();
    if (io->isClosing()) continue;
    GiveSlot(io.get());
    break;  // one a call
  }
  Unlock();
}

// Takes back no more slots than there were clients waiting at the start. With A and B waiting and
// X, Y and Z idle, X and Y are picked. X joins the queue behind B and A gets its slot; then Y
// joins and B gets the next. The count ends where it began, and X and Y are left waiting.
void TIMUpdateServer::ReclaimIdleSlots() {
  const int64_t now = NetNowMs(), idleTime = FSlotIdleTime.load();
  size_t given = 0;
  Lock();
  const size_t waiting = FWaitingList.size();
  std::vector<TRef<TSvrNetIoHandler>> idle;
  for (const auto& io : ConnectionList()) {
    if (idle.size() >= waiting) break;
    TUserLock<TUpdateSession> s(*io);
    // A load in progress protects the slot however long it takes. Clearing the tag here means a
    // later ReleaseWork for this connection leaves the count alone.
    if (s->UTag == kWorkingTag && s->Loads == 0 && now - s->IdleSince >= idleTime && !io->isClosing()) {
      s->UTag = 0;
      idle.push_back(io);
    }
  }
  for (auto& io : idle) {
    --FWorkingCount;
    // Back in line, behind everyone waiting now; each freed slot goes to the next of them.
    Write(io.get(), "BusyWait");
    FWaitingList.push_back(std::move(io));
    // If everyone ahead is closing, the connection just queued is reached and gets its slot back;
    // if it is closing too, the slot stays free.
    while (FWorkingCount < MaxWorking && !FWaitingList.empty()) {
      TRef<TSvrNetIoHandler> next = std::move(FWaitingList.front());
      FWaitingList.pop_front();
      if (next->isClosing()) continue;
      GiveSlot(next.get());
      ++given;
      break;
    }
  }
  Unlock();
  // The references were moved out of idle, but the vector keeps its size, so it still tells how
  // many slots were taken back.
  if (!idle.empty())
    SysLog().LogByTime(fmt::format("[{}] {} slots without a download for {} ms went to waiting clients ({} admitted)", kContext,
                                   idle.size(), idleTime, given));
}

// The idle clock restarts only when the last load ends: with Loads at 2, the first tag leaves 1
// and IdleSince as it was, and the second sets it. The test for above 0 keeps the count from going
// negative.
void TIMUpdateServer::OnLoadSent(TSvrNetIoHandler* IO) {
  TUserLock<TUpdateSession> s(*IO);
  if (s->Loads > 0 && --s->Loads == 0) s->IdleSince = NetNowMs();
}

void TIMUpdateServer::ReleaseWork(TSvrNetIoHandler* IO) {
  Lock();
  {
    TUserLock<TUpdateSession> s(*IO);
    if (s->UTag == kWorkingTag) {
      s->UTag = 0;  // returned once
      --FWorkingCount;
    }
  }
  Unlock();
  // Called after Unlock, and also when this connection held no slot; with all slots taken it does
  // nothing.
  NextWaiting();
}

void TIMUpdateServer::RemoveWaiting(TSvrNetIoHandler* IO) {
  // Outlives the locked part, so the queue's reference, and whatever its release frees, goes after
  // Unlock.
  TRef<TSvrNetIoHandler> gone;
  Lock();
  auto it = std::find_if(FWaitingList.begin(), FWaitingList.end(), [IO](const auto& r) { return r.get() == IO; });
  if (it != FWaitingList.end()) {
    gone = std::move(*it);
    FWaitingList.erase(it);
  }
  Unlock();
}

void TIMUpdateServer::OnFileLoad(TIMServerPacketIO* IO, TIMPacket* Packet) {
  const TJson& h = *Packet->HeadsObject();
  auto answer = NewPacket("FileLoadRsp");
  CopyRequestSession(h, answer->Heads());
  const std::string name = JsonText(h, "FileName");
  answer->Heads()["FileName"] = name;
  const auto path = UpdateFolder(name);
  TFileLoadSource source(path);
  // In progress until the answer has gone out (the tag after it).
  TUserLock<TUpdateSession>(*IO)->Loads++;
  // The destructor writes the tag on every way out, be it the 304, the full answer or an
  // exception, so each increment of Loads gets its matching OnLoadSent.
  struct TSent {
    TSvrNetIoHandler* IO;
    ~TSent() { IO->WriteUserTag(kLoadSentTag); }
  } sent{IO};
  const std::string md5 = JsonText(h, "CttMd5");
  // A client whose "CttMd5" equals the file's digest gets 304 and no content. The digest comes
  // last because it may read the whole file; using *path relies on code 200 arising only when
  // there is a path.
  if (source.Code() == 200 && !md5.empty() && md5 == FDigests.Digest(*path, source.Fd(), source.Stat())) {
    answer->Heads()["RspCode"] = 304;
    WriteHeadsOnly(*IO, *answer);
    return;
  }
  WriteFileLoadAnswer(*IO, *answer, source, h);
}
