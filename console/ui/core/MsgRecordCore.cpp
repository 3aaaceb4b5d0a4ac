/*
 * Builds the count and page requests of a message search, sends them on one queue and turns the
 * answers into rows for the page's callbacks. The request's state, mrCount or mrPage, picks the
 * handler. Count must come before Page, since it stores the account that Page reads.
 */
#include "console/ui/core/MsgRecordCore.h"

#include "base/TimeUtilsEx.h"
#include "console/net/GMTToLocal.h"

namespace corlane {

TRequest MsgCountRequest(const std::string& Mail) {
  return {"GetMsnRecCount", {{"json", JsonToAscii({{"tag", 0}, {"mail", Mail}, {"msgtype", 0}})}}, mrCount, {{"itag", 0}}, {}};
}

TRequest MsgPageRequest(const std::string& Mail, int32_t Page) {
  return {"GetMsnRecrode", {{"json", JsonToAscii({{"mail", Mail}, {"page", Page}})}}, mrPage, {{"itag", 0}}, {}};
}

// PageSize must not be 0. With 20 to a page, 45 records give 45 / 20 + 1 = 3 and none give 1.
int32_t MsgPageCount(int32_t Records, int32_t PageSize) { return Records / PageSize + 1; }

std::vector<TMsgRecordRow> ParseMsgRecords(const std::string& Body) {
  std::vector<TMsgRecordRow> out;
  const TJson rows = ParseJson(Body);
  if (!rows.is_array()) return out;
  for (const TJson& r : rows) {
    if (!r.is_object()) continue;
    TMsgRecordRow row{JsonText(r, "messagemail"), JsonText(r, "RecMail"), JsonText(r, "messagecontent"), {}, {}};
    TDateTime t = 0;
    // A row with an unreadable time is kept, with Time and Date empty. The shift to local time
    // comes before the formatting because it can move the message to another day.
    if (TextToDateTime(JsonText(r, "messagedatetime"), t)) {
      t = GMTToLocal(t);
      row.Time = FormatDateTime("hh:nn:ss", t);
      row.Date = FormatDateTime("yyyy-mm-dd ", t);
    }
    out.push_back(std::move(row));
  }
  return out;
}

TMsgRecordCore::TMsgRecordCore(QObject* Owner, std::function<void(int32_t Records)> Counted,
                               std::function<void(const std::optional<std::vector<TMsgRecordRow>>& Rows)> Paged)
    : QObject(Owner), FTask(new TRequestQueue(this)) {
  FTask->Routes().Register(mrCount,
                           [Counted = std::move(Counted)](TIMPacket* p, TIMPacket*) { Counted(JsonInt(p->Heads(), "result")); });
  FTask->Routes().Register(mrPage, [Paged = std::move(Paged)](TIMPacket* p, TIMPacket*) {
    const std::string body = PacketBody(p);
    // An empty body is reported as nullopt, while a body that is no array reaches the page as an
    // empty list, so the page can tell the two apart.
    if (body.empty())
      Paged(std::nullopt);
    else
      Paged(ParseMsgRecords(body));
  });
}

TMsgRecordCore::~TMsgRecordCore() { FTask->Clear(); }

void TMsgRecordCore::Count(const std::string& Mail) {
  FMail = Mail;
  FTask->Send(MsgCountRequest(Mail));
}

void TMsgRecordCore::Page(int32_t Page) { FTask->Send(MsgPageRequest(FMail, Page)); }

}  // namespace corlane
