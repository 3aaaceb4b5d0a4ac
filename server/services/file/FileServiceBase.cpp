/*
 * Runs each client connection through a cycle: read command and heads, check the ticket or let the
 * derived service decide, handle the whole packet, read the next. For an upload, StreamContentTo
 * hangs a part file on the connection at the heads stage, and TakeUpload takes it off again for
 * the handler to commit. Connection callbacks enter the service through FGate, so Start creates it
 * before listening and ShutDown shuts it before stopping the server.
 */
#include "file/FileServiceBase.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>

#include "file/FilePaths.h"
#include "log/SysLog.h"
#include "net/AcceptedConnection.h"
#include "net/SvrCompletionPortEngine.h"
#include "net/UserLock.h"
#include "packet/IMHeads.h"
#include "packet/IMPacket.h"
#include "packet/IMServerPacketIO.h"
#include "service_base/FileLoadAnswer.h"

std::shared_ptr<TUploadFile> TUploadFile::Create(const std::string& Path) {
  std::shared_ptr<TUploadFile> f(new TUploadFile());
  f->Path = Path;
  // Staying in the same folder keeps the part on the final path's file system, which rename and
  // link need.
  f->PartPath = std::filesystem::path(Path).parent_path().string() + "/" + FilePaths::NewPartName();
  // O_EXCL refuses a name already taken and O_NOFOLLOW a link, so the upload starts in a file of
  // its own.
  f->Fd = ::open(f->PartPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (f->Fd < 0) return nullptr;
  return f;
}

TUploadFile::~TUploadFile() {
  if (Fd >= 0) ::close(Fd);
  if (!FCommitted) ::unlink(PartPath.c_str());
}

// A write may take only part of the data: if 1000 of 4096 bytes go out, the next round offers
// 3096. Interrupted calls are retried; after a failure, later calls do nothing.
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

bool TUploadFile::Commit(bool Replace) {
  // Closing can report a delayed write error, so it comes before the rename. Fd becomes -1 so that
  // the destructor does not close it again.
  if (Fd >= 0 && ::close(Fd) != 0) Failed = true;
  Fd = -1;
  // A repeated Commit changes nothing and returns the first outcome.
  if (Failed || FCommitted) return !Failed && FCommitted;
  if (Replace) {
    FCommitted = ::rename(PartPath.c_str(), Path.c_str()) == 0;
  } else {
    // The flag makes the check and the rename one step, so of two uploads racing for a name only
    // one gets it.
    FCommitted = ::renameat2(AT_FDCWD, PartPath.c_str(), AT_FDCWD, Path.c_str(), RENAME_NOREPLACE) == 0;
    // A file system without the flag: a hard link fails just as well when the name is taken.
    if (!FCommitted && (errno == EINVAL || errno == ENOSYS) && ::link(PartPath.c_str(), Path.c_str()) == 0) {
      ::unlink(PartPath.c_str());
      FCommitted = true;
    }
  }
  if (!FCommitted) Failed = true;
  return FCommitted;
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
  // FGate is nil when Start was never called.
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
  // io is captured as a plain pointer, since a counted reference inside its own callback would
  // form a cycle.
  io->OnIMPacketOnHeadsCheck = FGate->Bind([io](TFileServiceBase& f, TIMPacket* p) { f.OnHeadsCheck(io, p); });
  io->OnIMPacket = FGate->Bind([](TFileServiceBase& f, TSvrNetIoHandler* s, TIMPacket* p) {
    auto* sio = static_cast<TIMServerPacketIO*>(s);
    try {
      // An exception is logged here and goes no further, so one failing packet does not keep the
      // connection from reading the next.
      f.OnPacket(sio, p);
    } catch (const std::exception& e) {
      SysLog().LogByTime(fmt::format("[{}] {} failed: {}", f.FContextName, p->Cmd(), e.what()));
    }
    // The next read starts only when the handler left the connection open and no read is under
    // way; otherwise two reads would overlap.
    if (!sio->isClosing() && sio->ReadState() == TIMServerPacketReadState::rsNone) sio->ReadPacketCmdAndHeads();
  });
  // Reading starts last, because a packet may arrive at once and needs the callbacks in place.
  io->ReadPacketCmdAndHeads();
}

void TFileServiceBase::OnHeadsCheck(TIMServerPacketIO* IO, TIMPacket* Packet) {
  // Until validation the derived service sees no heads. The outcome of the check comes back
  // through DoTicketValidateResult.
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
  // A name that LoadPath refuses is still answered: the source is then built from nullopt.
  TFileLoadSource source(LoadPath(name));
  WriteFileLoadAnswer(*IO, *answer, source, h);
}

void TFileServiceBase::AnswerAndClose(TIMServerPacketIO* IO, TIMPacket* Answer) {
  IO->WritePacket(Answer);
  IO->CloseGraceful();
}

void TFileServiceBase::StreamContentTo(TIMServerPacketIO* IO, std::shared_ptr<TUploadFile> File) {
  auto file = std::move(File);
  {
    TUserLock<TFileSession> s(*IO);
    // Replacing an earlier upload drops the session's reference to it; an uncommitted part is
    // deleted with its last reference.
    s->Upload = file;
  }
  // The sink holds its own reference, so the file outlives TakeUpload while the sink exists, and
  // writes need no session lock.
  IO->SetContentSink([file](const uint8_t* Data, size_t Len) { file->Write(Data, Len); });
}

std::shared_ptr<TUploadFile> TFileServiceBase::TakeUpload(TSvrNetIoHandler* IO) {
  TUserLock<TFileSession> s(*IO);
  // The move leaves the session's pointer nil, so a later packet without an upload cannot pick up
  // this file.
  return std::move(s->Upload);
}
