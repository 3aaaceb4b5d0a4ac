#include "file/IMFileServerA.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/FileUtils.h"
#include "config/ConfigKey.h"
#include "file/FilePaths.h"
#include "log/SafeLogText.h"
#include "log/SysLog.h"
#include "packet/IMPacket.h"
#include "packet/IMServerPacketIO.h"
#include "service_base/ServiceAddresses.h"
#include "sys/ServiceContext.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* kContext = "FileServerA";
const TFileServiceKeys kKeys{ServiceAddresses::PictureIP, ServiceAddresses::PicturePort, PictureServerKeys::MaxFileSize};
}  // namespace

TIMFileServerA::TIMFileServerA(const std::string& RouterHost, int32_t RouterPort, TSvrCompletionPortEngine* AEventEngine,
                               const std::string& Folder)
    : TFileServiceBase(RouterHost, RouterPort, AEventEngine, kContext, Folder + "data/OffLineFile", kKeys) {}

TIMFileServerA::TIMFileServerA(const TServiceContext& Context)
    : TIMFileServerA("127.0.0.1", ServiceAddresses::RouterPort.Read(Context.Config), Context.Engine, Context.Folder) {
  ReadSettings(Context.Config);
}

TIMFileServerA::~TIMFileServerA() { ShutDown(); }

std::optional<std::string> TIMFileServerA::LoadPath(const std::string& FileName) {
  return FilePaths::PictureFile(FRoot, FileName);
}

void TIMFileServerA::Answer(TIMServerPacketIO* IO, int32_t Code, bool Close) {
  auto a = NewAnswer("SimpleFileUploadResponse", nullptr);
  a->Heads()["code"] = Code;
  if (Close)
    AnswerAndClose(IO, a.get());
  else
    IO->WritePacket(a.get());
}

void TIMFileServerA::OnValidatedHeads(TIMServerPacketIO* IO, TIMPacket* Packet) {
  if (Packet->Cmd() == "SimpleFileUpload") {
    if (BeginPicture(IO, Packet)) IO->ReadPacketContent();
    return;
  }
  IO->ReadPacketContent();
}

bool TIMFileServerA::BeginPicture(TIMServerPacketIO* IO, TIMPacket* Packet) {
  const std::string name = JsonText(*Packet->HeadsObject(), "FileName");
  auto path = FilePaths::PictureFile(FRoot, name);
  int fd = -1;
  if (path && Packet->Contentlength() <= FMaxFileSize) {
    std::error_code ec;
    fs::create_directories(fs::path(*path).parent_path(), ec);
    // Exclusive: a stored picture is never replaced, and of two uploads of a name one wins.
    if (FilePaths::PictureFile(FRoot, name)) fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  }
  if (fd < 0) {
    SysLog().LogByTime(fmt::format("[{}] SimpleFileUpload [{}] ({} bytes) refused: {}, Socket:{}", kContext, SafeLogText(name),
                                   Packet->Contentlength(), path ? std::strerror(errno) : "no path", IO->LogSocket()));
    Answer(IO, 402, true);
    return false;
  }
  StreamContentTo(IO, fd, *path);
  return true;
}

const TIMFileServerA::TPacketCommands& TIMFileServerA::Commands() {
  static const TPacketCommands table(
      {{"SimpleFileUpload", &TIMFileServerA::OnSimpleFileUpload}, {"FileLoad", &TIMFileServerA::OnFileLoad}});
  return table;
}

void TIMFileServerA::OnPacket(TIMServerPacketIO* IO, TIMPacket* Packet) { Commands().Dispatch(*this, Packet->Cmd(), IO, Packet); }

void TIMFileServerA::OnSimpleFileUpload(TIMServerPacketIO* IO, TIMPacket*) {
  std::shared_ptr<TUploadFile> file = TakeUpload(IO);
  if (!file) return;
  if (!file->Finish()) {
    SysLog().LogByTime(fmt::format("[{}] writing {} failed; removed", kContext, SafeLogText(file->Path)));
    ::unlink(file->Path.c_str());
    Answer(IO, 402, false);
    return;
  }
  Answer(IO, 200, false);
}

void TIMFileServerA::OnConnectionFree(TSvrNetIoHandler* IO) {
  std::shared_ptr<TUploadFile> file = TakeUpload(IO);
  // A picture whose content did not arrive whole is no picture.
  if (file) ::unlink(file->Path.c_str());
}
