/*
 * Checks the portal entry form, builds the save request for it and reads the answer. The free
 * functions keep no state: CheckWebForm gives the first refusal it meets, WebNewPicName and
 * WebPictureContent yield an icon name and content in the form WebSaveRequest takes, and
 * ParseWebSaved turns an answer into a guid or a refusal text. TWebIntegrationInfoCore holds the
 * queue that sends the request and passes a parsed answer to one of its two callbacks.
 */
#include "console/ui/core/WebIntegrationInfoCore.h"

#include "base/FileUtils.h"
#include "base/TextUtils.h"
#include "base/ZipContent.h"

namespace corlane {

int32_t WebNumberOr(const std::string& Text, int32_t Def) {
  std::string t = TrimString(Text);
  // A lone sign has a size equal to digits and gives Def. So does a text of ten digits: nine reach
  // at most 999999999, which fits int32_t, so stoi cannot throw. " -5 " gives -5 and "12a" gives
  // Def.
  size_t digits = !t.empty() && (t[0] == '+' || t[0] == '-') ? 1 : 0;
  if (t.size() == digits || t.size() - digits > 9 || t.find_first_not_of("0123456789", digits) != std::string::npos) return Def;
  return std::stoi(t);
}

TWebCheck CheckWebForm(const TWebForm& Form, bool Add, const std::vector<TWebEntry>& Listed) {
  const std::string name = TrimString(Form.Name);
  const std::string messageId = TrimString(Form.MessageId);
  if (name.empty()) return {"名称不能为空！", wfName, false};
  if (!Form.Portal && TrimString(Form.Url).empty()) return {"网址不能为空！", wfUrl, false};
  if (Form.Portal && messageId.empty()) return {"消息ID不能为空！", wfMessageId, false};
  // Text that is no number becomes 0 here and is refused along with the low ids: "abc" and "1024"
  // fail, "1025" passes.
  if (Form.Portal && WebNumberOr(messageId, 0) <= kLowestMessageId) return {"消息ID必须大于1024！", wfMessageId, true};
  if (!Add) return {};
  const int32_t style = Form.Portal ? 1 : 0;
  for (const TWebEntry& e : Listed)
    if (e.tag == style && e.caption == name) return {"名称为：" + name + " 已经存在！", wfName, true};
  for (const TWebEntry& e : Listed)
    if (Form.Portal && e.tag == 1 && e.content == messageId)
      return {"名称为：" + e.caption + " 的消息ID已经存在！", wfMessageId, true};
  return {};
}

std::string WebNewPicName(bool Add, bool PicChosen, const std::string& PicName, const std::string& NewGuid) {
  if (Add) return {};
  return PicChosen ? NewGuid + ".bmp" : PicName;
}

std::optional<std::string> WebPictureContent(const std::string& Path) {
  std::optional<std::string> bytes = LoadFileBytes(Path);
  if (!bytes) return std::nullopt;
  return ZipBytes(*bytes);
}

TRequest WebSaveRequest(bool Add, const TWebForm& Form, const std::string& Guid, const std::string& NewPic,
                        const std::string& OldPicName, std::string Picture) {
  const TJson web = {{"tag", Add ? 1 : 2},
                     {"caption", TrimString(Form.Name)},
                     {"url", Form.Url},
                     {"display", Form.Display},
                     {"deptid", ""},
                     {"eid", 0},
                     {"guid", Guid},
                     {"picname", NewPic},
                     {"oldpicname", OldPicName},
                     {"styleid", Form.Portal ? 1 : 0},
                     {"messagestyleid", WebNumberOr(Form.MessageId, -1)},
                     {"sortnumber", WebNumberOr(Form.SortNumber, 0)}};
  // NewPic goes out twice, inside the web JSON and again as newpic beside it, the name the answer
  // handler reads back for Saved.
  return {"SetIntegrageteInfo", {{"web", JsonToAscii(web)}}, 0, {{"newpic", NewPic}}, std::move(Picture)};
}

TWebSaved ParseWebSaved(const TJson& AnswerHeads) {
  const std::string text = JsonText(AnswerHeads, "result");
  const TJson result = ParseJson(text);
  const std::string state = result.is_object() ? JsonText(result, "result") : text;
  // An empty state gets a text of its own, because the answer handler knows a refusal only by a
  // non-empty Refusal.
  if (state != "成功") return {state.empty() ? "保存失败！" : state, {}};
  return {{}, JsonText(result, "guid")};
}

TWebIntegrationInfoCore::TWebIntegrationInfoCore(QObject* Owner,
                                                 std::function<void(const std::string& Guid, const std::string& NewPic)> Saved,
                                                 std::function<void(const std::string& Text)> Refused)
    : QObject(Owner), FTask(new TRequestQueue(this)) {
  FTask->Routes().Register(0, [Saved = std::move(Saved), Refused = std::move(Refused)](TIMPacket* p, TIMPacket* r) {
    const TWebSaved s = ParseWebSaved(p->Heads());
    if (!s.Refusal.empty()) {
      Refused(s.Refusal);
      return;
    }
    Saved(s.Guid, r ? JsonText(r->Heads()["Request-Session"], "newpic") : std::string());
  });
}

// FTask is a child of this object and is deleted after this body, so it still exists when it is
// cleared.
TWebIntegrationInfoCore::~TWebIntegrationInfoCore() { FTask->Clear(); }

}  // namespace corlane
