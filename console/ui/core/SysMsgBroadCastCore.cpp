/*
 * Sends one system message to the companies of the model, one request at a time, and sums up the
 * outcome. Start fills FLeft and SendNext takes a company off its end; OnAnswer records the state
 * and calls SendNext again until the list is empty. The fields of a round are shared by these
 * methods and are reset by Start.
 */
#include "console/ui/core/SysMsgBroadCastCore.h"

#include <QString>

#include "base/TextUtils.h"
#include "console/ui/core/OrgModel.h"

namespace corlane {

namespace {
constexpr const char* kSucceeded = "成功!";
constexpr const char* kNoAnswer = "无应答";

std::string Escaped(const std::string& Text) { return QString::fromStdString(Text).toHtmlEscaped().toStdString(); }
}  // namespace

// "12" gives 12000; "", "abc", "-1" and "2000001" all give 5000. The upper bound yields
// 2,000,000,000, which still fits an int32_t.
int32_t BroadcastTimeOut(const std::string& Seconds) {
  bool ok = false;
  const int seconds = QString::fromStdString(Seconds).trimmed().toInt(&ok);
  // Bounded so that the milliseconds fit.
  return (ok && seconds >= 0 && seconds <= 2000000 ? seconds : 5) * 1000;
}

std::string PreviewRefusal(const std::string& Title, const std::string& Content, bool Sample) {
  if (TrimString(Title).empty()) return "请输入标题！";
  if (!Sample && TrimString(Content).empty()) return "请输入消息内容！";
  return {};
}

TRequest BroadcastRequest(int32_t CompanyId, const std::string& Title, const std::string& Content, int32_t TimeOut) {
  return {
      "SysMsgBroadCast", {{"companyid", CompanyId}, {"SysTitle", Title}, {"SysCNT", Content}, {"TimeOut", TimeOut}}, 0, {}, {}};
}

// Content that is not a JSON object gives an empty state, which OnAnswer counts as a failure just
// like kNoAnswer.
std::string BroadcastState(TIMPacket* Packet) {
  if (!Packet || Packet->ContentSize() <= 0) return kNoAnswer;
  const TJson o = ParseJson(PacketBody(Packet));
  return o.is_object() ? JsonText(o, "state") : std::string();
}

std::string BroadcastSummary(const std::vector<std::pair<std::string, std::string>>& Failed, const std::string& LastState) {
  if (Failed.empty()) return "系统消息发送" + LastState + "!";
  std::string text = "系统消息发送失败：";
  // The text carries <br/> markup, so company names and server states are escaped to keep them
  // from being read as tags.
  for (const auto& [company, state] : Failed) text += "<br/>" + Escaped(company) + "：" + Escaped(state);
  return text;
}

TBroadcastCompanies BroadcastCompanies(const TOrgModel& Model) {
  TBroadcastCompanies out;
  for (const TDepartment* c : Model.CompanyList) out.emplace_back(c->eid, c->name);
  return out;
}

TSysMsgBroadCastCore::TSysMsgBroadCastCore(QObject* Owner, TOrgModel& Model,
                                           std::function<void(const std::string& Text)> Finished)
    : QObject(Owner),
      FModel(Model),
      FTask(new TRequestQueue(this)),
      FFinished(std::move(Finished)),
      FLeft(BroadcastCompanies(Model)) {
  // RegisterAll also receives requests that got no answer, as a null packet; without that, one
  // silent company would stall the round.
  FTask->Routes().RegisterAll([this](TIMPacket* p, TIMPacket*) { OnAnswer(p); });
}

TSysMsgBroadCastCore::~TSysMsgBroadCastCore() { FTask->Clear(); }

bool TSysMsgBroadCastCore::Start(const std::string& Title, const std::string& Content, int32_t TimeOut) {
  if (FSending) return false;  // one round at a time
  // Read afresh for each round, so companies that joined or left the model since the last one are
  // accounted for.
  FLeft = BroadcastCompanies(FModel);
  if (FLeft.empty()) return false;  // nobody to send to
  FTitle = Title;
  FContent = Content;
  FTimeOut = TimeOut;
  FFailed.clear();
  FLastState.clear();
  FSending = true;
  SendNext();
  return true;
}

void TSysMsgBroadCastCore::SendNext() {
  if (FLeft.empty()) {
    // Cleared before the callback, so that Finished can start another round.
    FSending = false;
    FFinished(BroadcastSummary(FFailed, FLastState));
    return;
  }
  // The pair is copied, because pop_back destroys the element it came from.
  const auto [id, name] = FLeft.back();
  FLeft.pop_back();
  FCurrent = name;
  FTask->Send(BroadcastRequest(id, FTitle, FContent, FTimeOut));
}

void TSysMsgBroadCastCore::OnAnswer(TIMPacket* Packet) {
  if (!FSending) return;
  FLastState = BroadcastState(Packet);
  if (FLastState != kSucceeded) FFailed.emplace_back(FCurrent, FLastState);
  SendNext();
}

}  // namespace corlane
