/*
 * Serves bags of offline files: the heads of a packet decide where its content goes, then the
 * command table picks the handler. A file upload passes through two callbacks: OnValidatedHeads
 * opens a part file and directs the content into it, and OnFileUpLoad later commits that file. The
 * calls of one connection are tied together by its TFileSession, used under TUserLock:
 * OnFileUpLoadBegin stores the bag's path there, without which an upload is refused, and
 * OnFileUpLoadEnd sets Success. OnConnectionFree reads both and deletes the bag when Success is
 * not set.
 */
#include "file/IMFileServer.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/FileUtils.h"
#include "base/TimeUtilsEx.h"
#include "config/ConfigKey.h"
#include "file/FilePaths.h"
#include "log/SafeLogText.h"
#include "log/SysLog.h"
#include "net/UserLock.h"
#include "packet/IMPacket.h"
#include "packet/IMServerPacketIO.h"
#include "service_base/FileLoadAnswer.h"
#include "service_base/ServiceAddresses.h"
#include "sys/ServiceContext.h"
#include "sys/SharedMemory.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* kContext = "FileServer";
const TFileServiceKeys kKeys{ServiceAddresses::FileIP, ServiceAddresses::FilePort, FileServerKeys::MaxFileSize};

// Lenient reading of a flag: a missing head, null, array or object is false, and a number is true
// unless it is 0. Of the strings only "true" counts, so the number 1 is true but the string "1" is
// false.
bool HeadBool(const TJson& h, const char* name) {
  auto it = h.find(name);
  if (it == h.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0;
  if (it->is_string()) return SameText(it->get_ref<const std::string&>(), "true");
  return false;
}

// Adds the nanosecond field to the seconds before the conversion, so the fraction of a second is
// not lost on the way to ToDateTime.
TDateTime MTimeOf(const struct stat& st) {
  const auto tp = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                        std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  return ToDateTime(std::chrono::time_point_cast<std::chrono::system_clock::duration>(tp), true);
}

/// A file counts its size, a folder every regular file below it but part files; links are not
/// followed.
int64_t SizeNoLinks(const std::string& Path) {
  struct stat st {};
  // lstat looks at the name itself, so a link given as Path is neither file nor folder and counts
  // 0, as does a missing path.
  if (::lstat(Path.c_str(), &st) != 0) return 0;
  if (S_ISREG(st.st_mode)) return st.st_size;
  if (!S_ISDIR(st.st_mode)) return 0;
  int64_t total = 0;
  std::error_code ec;
  // Directory links are not entered by default. An error while walking ends the loop, and the sum
  // so far is returned.
  for (auto it = fs::recursive_directory_iterator(Path, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // A second error code, because the loop condition tests ec: trouble with one entry must not
    // end the whole walk.
    std::error_code e2;
    if (it->symlink_status(e2).type() == fs::file_type::regular && !FilePaths::IsPartName(it->path().filename().string()))
      total += static_cast<int64_t>(it->file_size(e2));
  }
  return total;
}
}  // namespace

// Folder is joined to the subfolder as it is, so it has to end with a slash: "/srv/" gives
// "/srv/data/OfflineFileBag".
TIMFileServer::TIMFileServer(const std::string& RouterHost, int32_t RouterPort, TSvrCompletionPortEngine* AEventEngine,
                             const std::string& Folder)
    : TFileServiceBase(RouterHost, RouterPort, AEventEngine, kContext, Folder + "data/OfflineFileBag", kKeys) {
  Commands();  // a repeated command raises here
}

// The table is built on the first call and then shared by all instances. OnFileLoad is not
// declared in this class but inherited from the base; a name that is not listed goes to
// OnUnknownCommand.
const TIMFileServer::TPacketCommands& TIMFileServer::Commands() {
  using S = TIMFileServer;
  static const TPacketCommands table({{"FileUpLoadBegin", &S::OnFileUpLoadBegin},
                                      {"FileUpLoad", &S::OnFileUpLoad},
                                      {"FileUpLoadEnd", &S::OnFileUpLoadEnd},
                                      {"DirList", &S::OnDirList},
                                      {"FSGet", &S::OnFSGet},
                                      {"FileLoad", &S::OnFileLoad},
                                      {"HEAT", &S::OnHEAT}},
                                     &S::OnUnknownCommand);
  return table;
}

// The router is reached on this host: only its port comes from the configuration. ReadSettings
// runs once the delegated constructor has set up the object.
TIMFileServer::TIMFileServer(const TServiceContext& Context)
    : TIMFileServer("127.0.0.1", ServiceAddresses::RouterPort.Read(Context.Config), Context.Engine, Context.Folder) {
  ReadSettings(Context.Config);
}

// ShutDown has to run here: after this destructor's body, virtual calls no longer reach OnPacket
// or OnConnectionFree of this class.
TIMFileServer::~TIMFileServer() { ShutDown(); }

// Uses the same name rule as OnDirList and OnFSGet, so a name is resolved alike for listing,
// sizing and loading.
std::optional<std::string> TIMFileServer::LoadPath(const std::string& FileName) {
  return FilePaths::ResolveBagName(FRoot, FileName);
}

// Runs when the heads are known but the content is still unread. A "FileUpLoad" with "dr" set only
// names a folder, so its content is read like that of other commands.
void TIMFileServer::OnValidatedHeads(TIMServerPacketIO* IO, TIMPacket* Packet) {
  const TJson* h = Packet->HeadsObject();
  if (Packet->Cmd() == "FileUpLoad" && !HeadBool(*h, "dr")) {
    // BeginFileContent has to set the target before the read starts. When it refuses, nothing more
    // is read, as it has already answered and closed.
    if (BeginFileContent(IO, Packet)) IO->ReadPacketContent();
    return;
  }
  IO->ReadPacketContent();
}

// Close is for a refusal with the content still unread. A folder request has been read whole by
// the time it fails, so its connection can go on.
void TIMFileServer::UploadError(TIMServerPacketIO* IO, bool Close) {
  auto a = NewAnswer("FileUpLoadServerError", nullptr);
  if (Close)
    AnswerAndClose(IO, a.get());
  else
    IO->WritePacket(a.get());
}

bool TIMFileServer::BeginFileContent(TIMServerPacketIO* IO, TIMPacket* Packet) {
  std::string bag;
  {
    // The path is copied so that the lock is not held during the file system work below.
    TUserLock<TFileSession> s(*IO);
    bag = s->Path;
  }
  const std::string fnm = JsonText(*Packet->HeadsObject(), "FNM");
  std::optional<std::string> path;
  // An empty bag means that no "FileUpLoadBegin" succeeded on this connection, and path then stays
  // unset.
  if (!bag.empty()) path = JoinRelativePath(bag, FilePaths::BagRelativePart(fnm));
  // A path equal to the bag would name the bag's own folder, not a file in it. The size limit is
  // inclusive: with a limit of 1000, 1000 bytes pass and 1001 are refused.
  if (!path || *path == bag || Packet->Contentlength() > FMaxFileSize) {
    // Its content cannot be taken: the stream cannot go on.
    SysLog().LogByTime(fmt::format("[{}] FileUpLoad [{}] ({} bytes) refused, Socket:{}", kContext, SafeLogText(fnm),
                                   Packet->Contentlength(), IO->LogSocket()));
    UploadError(IO, true);
    return false;
  }
  std::error_code ec;
  const std::string folder = fs::path(*path).parent_path().string();
  // A name may hold subfolders that no earlier request created. The error code is not tested here,
  // since a missing folder shows when the file is to be created in it.
  fs::create_directories(folder, ec);
  // The content goes to a part file beside the name, which it takes once whole.
  std::shared_ptr<TUploadFile> file = IsInsideFolder(bag, folder) ? TUploadFile::Create(*path) : nullptr;
  if (!file) {
    SysLog().LogByTime(
        fmt::format("[{}] FileUpLoad [{}] cannot be created: {}", kContext, SafeLogText(fnm), std::strerror(errno)));
    UploadError(IO, true);
    return false;
  }
  // Hands the file over to the connection; OnFileUpLoad gets it back through TakeUpload when the
  // content is complete.
  StreamContentTo(IO, std::move(file));
  return true;
}

void TIMFileServer::OnPacket(TIMServerPacketIO* IO, TIMPacket* Packet) { Commands().Dispatch(*this, Packet->Cmd(), IO, Packet); }

void TIMFileServer::OnUnknownCommand(TIMServerPacketIO* IO, TIMPacket* Packet) {
  SysLog().LogByTime(fmt::format("[{}] unknown command [{}] Socket:{}", kContext, SafeLogText(Packet->Cmd()), IO->LogSocket()));
}

// Claims a new bag for the connection. Any refusal closes the connection without an answer packet.
void TIMFileServer::OnFileUpLoadBegin(TIMServerPacketIO* IO, TIMPacket* Packet) {
  const TJson& h = *Packet->HeadsObject();
  const std::string id = JsonText(h, "FGuid");
  auto bag = FilePaths::BagFolder(FRoot, id);
  {
    TUserLock<TFileSession> s(*IO);
    // A second begin is refused even if its id is free, because the session has room for one Path
    // and OnConnectionFree could clean up only that one.
    if (s->Begun) bag.reset();  // one bag per connection
    s->Begun = true;
  }
  std::error_code ec;
  // Only the parents may exist already. The bag's own folder is left to mkdir, which fails on an
  // existing name, so of two connections with the same id only one gets it.
  if (bag) fs::create_directories(fs::path(*bag).parent_path(), ec);
  // The folder must be new: an existing one is someone else's bag.
  if (!bag || ::mkdir(bag->c_str(), 0755) != 0 || !FilePaths::BagFolder(FRoot, id)) {
    SysLog().LogByTime(fmt::format("[{}] FileUpLoadBegin [{}] refused, Socket:{}", kContext, SafeLogText(id), IO->LogSocket()));
    IO->Close();
    return;
  }
  {
    TUserLock<TFileSession> s(*IO);
    // Path is stored only after mkdir has created the folder. OnConnectionFree deletes what Path
    // names, so setting it earlier could delete a bag that belongs to another connection.
    s->Path = *bag;
    if (h.contains("Files")) s->Files = h["Files"];
    s->Guid = id;
    s->UserIdText = JsonText(h, "Uid");
    s->UserTrueName = JsonText(h, "utnm");
    s->FileSize = JsonInt64(h, "FSZ", 0);
    s->Remark = JsonText(h, "Remark");
  }
  auto a = NewAnswer("FileUpLoadBeginRsp", nullptr);
  a->Heads()["FGuid"] = id;
  IO->WritePacket(a.get());
}

// Finishes a file whose content has been streamed, or creates a folder when "dr" is set. Neither
// sends an answer on success; the client learns the outcome from "FileUpLoadEndRsp".
void TIMFileServer::OnFileUpLoad(TIMServerPacketIO* IO, TIMPacket* Packet) {
  const TJson& h = *Packet->HeadsObject();
  if (!HeadBool(h, "dr")) {
    // The content went to its file.
    std::shared_ptr<TUploadFile> file = TakeUpload(IO);
    // A failed commit is only noted in WriteFailed. OnFileUpLoadEnd then answers OK false and
    // leaves Success unset, so the bag is deleted when the connection goes.
    if (file && !file->Commit(true)) {
      SysLog().LogByTime(fmt::format("[{}] writing {} failed; the bag goes", kContext, SafeLogText(file->Path)));
      TUserLock<TFileSession> s(*IO);
      s->WriteFailed = true;
    }
    return;
  }
  std::string bag;
  {
    TUserLock<TFileSession> s(*IO);
    bag = s->Path;
  }
  std::optional<std::string> path;
  // Unlike in BeginFileContent, a path equal to the bag itself is accepted: that folder already
  // exists, so nothing is created.
  if (!bag.empty()) path = JoinRelativePath(bag, FilePaths::BagRelativePart(JsonText(h, "FNM")));
  if (!path) {
    IO->Close();
    return;
  }
  std::error_code ec;
  fs::create_directories(*path, ec);
  // create_directories accepts existing folders, so the result is judged by what is there now: a
  // regular file under that name, or a folder outside the bag, is answered as an error.
  if (!fs::is_directory(*path, ec) || !IsInsideFolder(bag, *path)) UploadError(IO, false);
}

// Decides whether the bag outlives the connection. If one of three files failed to commit, OK is
// false, Success stays false and the whole bag is deleted later, not just that file.
void TIMFileServer::OnFileUpLoadEnd(TIMServerPacketIO* IO, TIMPacket*) {
  bool ok;
  {
    TUserLock<TFileSession> s(*IO);
    ok = !s->Path.empty() && !s->WriteFailed;
    s->Success = ok;
  }
  auto a = NewAnswer("FileUpLoadEndRsp", nullptr);
  a->Heads()["OK"] = ok;
  IO->WritePacket(a.get());
}

// Lists one level of a folder. A name that cannot be resolved still gets code 200, with an empty
// array and no "SvrDir".
void TIMFileServer::OnDirList(TIMServerPacketIO* IO, TIMPacket* Packet) {
  auto a = NewAnswer("DirListRsp", Packet);
  const auto dir = FilePaths::ResolveBagName(FRoot, JsonText(*Packet->HeadsObject(), "Dir"));
  TJson list = NewJsonArray();
  if (dir) {
    a->Heads()["SvrDir"] = *dir + "/";
    std::error_code ec;
    for (auto it = fs::directory_iterator(*dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      if (FilePaths::IsPartName(it->path().filename().string())) continue;  // not whole yet
      const std::string p = it->path().string();
      struct stat st {};
      // An entry that disappeared since the iterator saw it is left out. A link is listed with its
      // own time and size, not those of its target.
      if (::lstat(p.c_str(), &st) != 0) continue;
      TJson e = NewJsonObject();
      e["NM"] = it->path().filename().string();
      // A receiver tells the two kinds apart by "DR", which only folders have; "LM" and "SZ" are
      // given only for the rest.
      if (S_ISDIR(st.st_mode)) {
        e["DR"] = true;
      } else {
        e["LM"] = MTimeOf(st);
        e["SZ"] = static_cast<int64_t>(st.st_size);
      }
      list.push_back(std::move(e));
    }
  }
  a->Heads()["RspCode"] = 200;
  auto* c = a->Content();
  const std::string text = JsonToAscii(list);
  c->Write(text.data(), text.size());
  IO->WritePacket(a.get());
}

// Sums the sizes of the listed names. A packet without content, or whose content is not an array,
// gets no answer.
void TIMFileServer::OnFSGet(TIMServerPacketIO* IO, TIMPacket* Packet) {
  if (!Packet->HasContent()) return;
  const TJson list = ParseJson(Packet->Content()->View());
  if (!list.is_array()) return;
  int64_t total = 0;
  for (const auto& e : list) {
    if (!e.is_object()) continue;
    const auto path = FilePaths::ResolveBagName(FRoot, JsonText(e, "NM"));
    // An unresolved name adds nothing, and a name listed twice counts twice. A 100 byte file, a
    // folder holding 300 and 50 bytes and an unknown name give 450.
    if (path) total += SizeNoLinks(*path);
  }
  auto a = NewAnswer("FSRsp", Packet);
  a->Heads()["TotalSize"] = total;
  IO->WritePacket(a.get());
}

// Cleans up after a connection. The open upload is released before its folder is deleted, and the
// deletion runs outside the lock because a large bag can take long.
void TIMFileServer::OnConnectionFree(TSvrNetIoHandler* IO) {
  std::string bag;
  {
    TUserLock<TFileSession> s(*IO);
    s->Upload.reset();
    if (!s->Success) bag = s->Path;
  }
  if (bag.empty()) return;
  std::error_code ec;
  fs::remove_all(bag, ec);
  SysLog().LogByTime(fmt::format("[{}] unfinished bag {} removed", kContext, SafeLogText(bag)));
}
