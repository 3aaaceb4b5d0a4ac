/*
 * Lists the portal entries and fills the picture folder with their icons. Load asks for the list;
 * OnList reports each entry and queues a fetch for an icon that is not on disk, and OnPicture
 * stores the bytes and reports the file. Delete ends in OnDelete, which removes the icon and
 * reports the guid, or reports a refusal. What a later step needs rides in the request itself, as
 * session values or in its "web" head, so the class keeps no list of its own.
 */
#include "console/ui/core/WebIntegrationCore.h"

#include <filesystem>

#include "base/FileUtils.h"
#include "base/TextUtils.h"
#include "console/ui/core/PictureFolder.h"

namespace corlane {

namespace {
// With the error code, a failed lookup reads as no file instead of throwing.
bool FileExists(const std::string& Path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(Path, ec);
}
}  // namespace

std::string WebTypeText(int32_t Tag) {
  if (Tag == 0) return "系统集成";
  if (Tag == 1) return "消息门户";
  // An unknown tag 7 shows as "7", which WebTypeTag turns into -1, not back into 7.
  return std::to_string(Tag);
}

int32_t WebTypeTag(const std::string& Text) {
  if (Text == "系统集成") return 0;
  if (Text == "消息门户") return 1;
  return -1;
}

bool IsSystemWebEntry(const std::string& Content) {
  // A number of value 1 ("1", " 01 ", "+1"), as the message id field holds it.
  std::string t = TrimString(Content);
  // A plus is cut off but a minus stays, so "-1" fails the digit test below.
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) t = t.substr(t[0] == '-' ? 0 : 1);
  // Nine digits at most keep stoi from overflowing: 999999999 still fits an int.
  if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos) return false;
  return std::stoi(t) == 1;
}

std::string WebEditRefusal(const std::string& Content) {
  return IsSystemWebEntry(Content) ? "系统默认的系统消息配置，不允许编辑！" : std::string();
}

std::string WebDeleteRefusal(const std::string& Content) {
  return IsSystemWebEntry(Content) ? "系统默认的系统消息配置，不允许删除！" : std::string();
}

TRequest WebListRequest() { return {"GetIntegragePic", {{"web", JsonToAscii({{"eid", 0}, {"deptid", ""}})}}, wiList, {}, {}}; }

TRequest WebPictureRequest(const std::string& Name, const std::string& Path, const std::string& Guid) {
  return {"GetIntegragePicFile", {{"web", JsonToAscii({{"picname", Name}})}}, wiPicture, {{"picname", Path}, {"guid", Guid}}, {}};
}

TRequest WebDeleteRequest(const std::string& Guid, const std::string& PicName) {
  return {"SetIntegrageteInfo", {{"web", JsonToAscii({{"guid", Guid}, {"tag", 3}, {"picname", PicName}})}}, wiDelete, {}, {}};
}

std::vector<TWebEntry> ParseWebEntries(const std::string& Body) {
  std::vector<TWebEntry> out;
  const TJson rows = ParseJson(Body);
  if (!rows.is_array()) return out;
  for (const TJson& r : rows) {
    if (!r.is_object()) continue;
    TWebEntry e;
    e.guid = JsonText(r, "guid");
    e.caption = JsonText(r, "caption");
    e.tag = JsonInt(r, "tag");
    // Every tag but 0 takes the message id, unknown tags included.
    e.content = e.tag == 0 ? JsonText(r, "url") : JsonText(r, "messagestyleid");
    e.sortnumber = JsonInt(r, "sortnumber");
    e.display = JsonInt(r, "display");
    e.picname = JsonText(r, "picname");
    out.push_back(std::move(e));
  }
  return out;
}

bool WebDeleteTaken(const TJson& AnswerHeads) {
  const TJson result = ParseJson(JsonText(AnswerHeads, "result"));
  // The head holds JSON text with a "result" of its own; text that is no such object counts as not
  // deleted.
  return result.is_object() && JsonText(result, "result") == "成功";
}

TWebIntegrationCore::TWebIntegrationCore(QObject* Owner, TEvents Events)
    : QObject(Owner), FTask(new TRequestQueue(this)), FEvents(std::move(Events)) {
  FTask->Routes().Register(wiList, [this](TIMPacket* p, TIMPacket*) { OnList(p); });
  FTask->Routes().Register(wiPicture, [this](TIMPacket* p, TIMPacket* r) { OnPicture(p, r); });
  FTask->Routes().Register(wiDelete, [this](TIMPacket* p, TIMPacket* r) { OnDelete(p, r); });
}

// FTask is a child object, freed by the QObject base destructor after FEvents is already gone.
// Clearing it here comes while the members its handlers use still exist.
TWebIntegrationCore::~TWebIntegrationCore() { FTask->Clear(); }

void TWebIntegrationCore::Load() { FTask->Send(WebListRequest()); }

void TWebIntegrationCore::Delete(const TWebEntry& Entry) { FTask->Send(WebDeleteRequest(Entry.guid, Entry.picname)); }

void TWebIntegrationCore::OnList(TIMPacket* Packet) {
  for (const TWebEntry& e : ParseWebEntries(PacketBody(Packet))) {
    const std::optional<std::string> path = PicturePath(e.picname);
    std::string file;
    if (path && FileExists(*path)) {
      file = *path;
    } else if (path && PictureFileName(e.picname) != kDefaultPicture) {
      // Each missing icon is asked for in turn on the queue, so every answer arrives.
      FTask->Send(WebPictureRequest(e.picname, *path, e.guid));
    }
    // An entry is listed even without its icon; Pictured names it by guid once the file is stored.
    FEvents.Listed(e, file);
  }
}

void TWebIntegrationCore::OnPicture(TIMPacket* Packet, TIMPacket* Request) {
  const std::string bytes = PacketBody(Packet);
  if (bytes.empty() || !Request) return;
  const TJson& session = Request->Heads()["Request-Session"];
  // Only a file of the picture folder, never the default icon, whatever the session names.
  const std::optional<std::string> path = PicturePath(JsonText(session, "picname"));
  // The write comes last, so nothing is stored unless both checks pass, and a failed write reports
  // nothing.
  if (!path || PictureFileName(*path) == kDefaultPicture || !WriteWholeFile(*path, bytes)) return;
  FEvents.Pictured(JsonText(session, "guid"), *path);
}

void TWebIntegrationCore::OnDelete(TIMPacket* Packet, TIMPacket* Request) {
  if (!WebDeleteTaken(Packet->Heads()) || !Request) {
    FEvents.Refused("删除失败！");
    return;
  }
  // The guid and icon name come from the request's own "web" head, not from the answer.
  const TJson web = ParseJson(JsonText(Request->Heads(), "web"));
  if (!web.is_object()) return;
  DeletePicture(JsonText(web, "picname"));
  FEvents.Deleted(JsonText(web, "guid"));
}

}  // namespace corlane
