#include "file/FileServiceBase.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>

#include "log/SysLog.h"
#include "net/AcceptedConnection.h"
#include "net/SvrCompletionPortEngine.h"
#include "net/UserLock.h"
#include "packet/IMHeads.h"
#include "packet/IMPacket.h"
#include "packet/IMServerPacketIO.h"
#include "service_base/FileLoadAnswer.h"

TUploadFile::~TUploadFile() {
  if (Fd >= 0) ::close(Fd);
}

void TUploadFile::Write(const uint8_t* Data, size_t Len) {
  while (!Failed && Len > 0) {
    const ssize_t n = ::write(Fd, Data, Len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Failed = true;
      break;
    }
    Data += n;
    Len -= static_cast<size_t>(n);
  }
}

bool TUploadFile::Finish() {
  if (Fd >= 0 && ::close(Fd) != 0) Failed = true;
  Fd = -1;
  return !Failed;
}

TRef<TIMPacket> NewAnswer(const std::string& Cmd, TIMPacket* Request) {
  auto a = TRef<TIMPacket>::Adopt(new TIMPacket(false));
  a->SetCmd(Cmd);
  if (Request && Request->HeadsObject()) CopyRequestSession(*Request->HeadsObject(), a->Heads());
  return a;
}

TFileServiceBase::TFileServiceBase(const std::string& RouterHost, int32_t RouterPort, TSvrCompletionPortEngine* AEventEngine,
                                   const std::string& Context, std::string Root, const TFileServiceKeys& Keys)
    : TIMAppServerBaseEx(RouterHost, RouterPort, {}, Context, "", AEventEngine),
      FContextName(Context),
      FKeys(Keys),
      FRoot(std::move(Root)),
      FBindPort(Keys.Port.Default),
      FMaxFileSize(Keys.MaxFileSize.Default) {
  // Uploads stream to their files under the services' own bounds; other packets keep the
  // connection's bound (the ticket check raises it for a validated connection).
  std::error_code ec;
  std::filesystem::create_directories(FRoot, ec);
}

void TFileServiceBase::ReadSettings(TPubConfiger& Config) {
  FBindIP = FKeys.IP.Read(Config);
  FBindPort = FKeys.Port.Read(Config);
  FMaxFileSize = FKeys.MaxFileSize.Read(Config);
}

TFileServiceBase::~TFileServiceBase() { ShutDown(); }

void TFileServiceBase::ShutDown() {
  if (FGate) FGate->Shut();
  StopServer();
}

bool TFileServiceBase::Start() {
  FGate = TOwnerGate<TFileServiceBase>::Create(*this);
  return Run(FBindIP, FBindPort, FContextName);
}

void TFileServiceBase::OnSocketAccept(void*, int S, TNetSocketType, const std::string& Context) {
  auto* io = NewAcceptedConnection<TIMServerPacketIO>(*FEventEngine, S, Context, FContextName);
  if (!io) return;
  { TUserLock<TFileSession> s(*io); }
  io->SetTimeout(kTicketCheckTimeOut);
  AddConnection(io);
  io->OnClose = FGate->Bind([](TFileServiceBase& f, TSvrNetIoHandler* s) { f.RemoveConnection(s->Guid()); });
  io->OnFree = FGate->Bind([](TFileServiceBase& f, TSvrNetIoHandler* s) {
    static_cast<TIMServerPacketIO*>(s)->FreeReadingPacket();
    f.OnConnectionFree(s);
  });
  io->OnIMPacketOnHeadsCheck = FGate->Bind([io](TFileServiceBase& f, TIMPacket* p) { f.OnHeadsCheck(io, p); });
  io->OnIMPacket = FGate->Bind([](TFileServiceBase& f, TSvrNetIoHandler* s, TIMPacket* p) {
    auto* sio = static_cast<TIMServerPacketIO*>(s);
    try {
      f.OnPacket(sio, p);
    } catch (const std::exception& e) {
      SysLog().LogByTime(fmt::format("[{}] {} failed: {}", f.FContextName, p->Cmd(), e.what()));
    }
    if (!sio->isClosing() && sio->ReadState() == TIMServerPacketReadState::rsNone) sio->ReadPacketCmdAndHeads();
  });
  io->ReadPacketCmdAndHeads();
}

void TFileServiceBase::OnHeadsCheck(TIMServerPacketIO* IO, TIMPacket* Packet) {
  if (!IO->IsValidated()) {
    StdIOTicketCheck(Packet);
    return;
  }
  OnValidatedHeads(IO, Packet);
}

void TFileServiceBase::DoRouterPacket(TIMPacket* packet) { TIMAppServerBaseEx::DoRouterPacket(packet); }

void TFileServiceBase::DoTicketValidateResult(const TJson& Session, int32_t Result, int32_t UserId, const std::string& From) {
  StdIOTicketCheckResult(Session, Result, UserId, From);
}

void TFileServiceBase::OnFileLoad(TIMServerPacketIO* IO, TIMPacket* Packet) {
  const TJson& h = *Packet->HeadsObject();
  auto answer = NewAnswer("FileLoadRsp", Packet);
  const std::string name = JsonText(h, "FileName");
  answer->Heads()["FileName"] = name;
  TFileLoadSource source(LoadPath(name));
  WriteFileLoadAnswer(*IO, *answer, source, h);
}

void TFileServiceBase::AnswerAndClose(TIMServerPacketIO* IO, TIMPacket* Answer) {
  IO->WritePacket(Answer);
  IO->CloseGraceful();
}

void TFileServiceBase::StreamContentTo(TIMServerPacketIO* IO, int Fd, const std::string& Path) {
  auto file = std::make_shared<TUploadFile>(Fd, Path);
  {
    TUserLock<TFileSession> s(*IO);
    s->Upload = file;
  }
  IO->SetContentSink([file](const uint8_t* Data, size_t Len) { file->Write(Data, Len); });
}

std::shared_ptr<TUploadFile> TFileServiceBase::TakeUpload(TSvrNetIoHandler* IO) {
  TUserLock<TFileSession> s(*IO);
  return std::move(s->Upload);
}
