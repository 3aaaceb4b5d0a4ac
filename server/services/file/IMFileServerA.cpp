/*
 * Stores single pictures, each sent in one packet, and answers 200 when stored or 402 when not.
 * OnValidatedHeads lets BeginPicture check the name and size and open a part file before any
 * content is read; OnSimpleFileUpload then commits it. The name is tested at both ends, because
 * another upload can take it while the content is arriving. No state has to last from one upload
 * to the next.
 */
#include "file/IMFileServerA.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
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

// As Folder is joined without a separator, it has to end with a slash.
TIMFileServerA::TIMFileServerA(const std::string& RouterHost, int32_t RouterPort, TSvrCompletionPortEngine* AEventEngine,
                               const std::string& Folder)
    : TFileServiceBase(RouterHost, RouterPort, AEventEngine, kContext, Folder + "data/OffLineFile", kKeys) {}

TIMFileServerA::TIMFileServerA(const TServiceContext& Context)
    : TIMFileServerA("127.0.0.1", ServiceAddresses::RouterPort.Read(Context.Config), Context.Engine, Context.Folder) {
  ReadSettings(Context.Config);
}

// Stops the service while the overrides of this class can still be called.
TIMFileServerA::~TIMFileServerA() { ShutDown(); }

std::optional<std::string> TIMFileServerA::LoadPath(const std::string& FileName) {
  return FilePaths::PictureFile(FRoot, FileName);
}

// Close is true only while the content is unread; after a complete upload the connection stays
// usable for the next picture.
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

// Opens the part file if the name gives a path, the announced length is within the limit (a length
// equal to it passes) and the name is free. In any other case file stays null, and the single
// branch below logs and answers.
bool TIMFileServerA::BeginPicture(TIMServerPacketIO* IO, TIMPacket* Packet) {
  const std::string name = JsonText(*Packet->HeadsObject(), "FileName");
  auto path = FilePaths::PictureFile(FRoot, name);
  std::shared_ptr<TUploadFile> file;
  // Cleared so that the log line below does not show an error left by some earlier call.
  errno = 0;
  if (path && Packet->Contentlength() <= FMaxFileSize) {
    std::error_code ec;
    fs::create_directories(fs::path(*path).parent_path(), ec);
    // A stored picture is never replaced: its name is refused now, and of two uploads of one
    // name the first whole one takes it (the content goes to a part file meanwhile).
    struct stat st {};
    // lstat also finds a link whose target is missing, so such a name counts as taken. The path is
    // resolved a second time because the folders may not have existed the first time.
    if (::lstat(path->c_str(), &st) == 0)
      errno = EEXIST;
    else if (FilePaths::PictureFile(FRoot, name))
      file = TUploadFile::Create(*path);
  }
  if (!file) {
    SysLog().LogByTime(fmt::format("[{}] SimpleFileUpload [{}] ({} bytes) refused: {}, Socket:{}", kContext, SafeLogText(name),
                                   Packet->Contentlength(), path ? std::strerror(errno) : "no path", IO->LogSocket()));
    Answer(IO, 402, true);
    return false;
  }
  // From here the connection holds the file, until OnSimpleFileUpload or OnConnectionFree takes
  // it.
  StreamContentTo(IO, std::move(file));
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
  // Two uploads of "a.png" can both pass the check in BeginPicture. The first to commit gets 200;
  // the other fails here and gets 402.
  if (!file->Commit(false)) {
    SysLog().LogByTime(fmt::format("[{}] writing {} failed or its name was taken; removed", kContext, SafeLogText(file->Path)));
    Answer(IO, 402, false);
    return;
  }
  Answer(IO, 200, false);
}

// Works by dropping the pointer that TakeUpload returns. It finds nothing when OnSimpleFileUpload
// has already taken the file.
void TIMFileServerA::OnConnectionFree(TSvrNetIoHandler* IO) {
  // A picture whose content did not arrive whole is no picture: its part file goes.
  TakeUpload(IO);
}
