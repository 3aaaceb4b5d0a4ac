/*
 * Sends one view request through its own queue and hands the answer to the callback given with it.
 * The request's state and "tagex" travel as session values, and Over reads them back from the
 * answer to choose the callback and its arguments. The callbacks and the sent JSON are kept in
 * single fields, so a second call before the answer could overwrite what the first still needs:
 * one handle serves one request.
 */
#include "console/ui/core/ViewHandle.h"

#include "console/net/ConsoleHeads.h"
#include "console/ui/core/RequestQueue.h"

namespace corlane {

TView_Handle::TView_Handle(QObject* Owner, int32_t viewright)
    : QObject(Owner), fviewright(viewright), FTask(new TRequestQueue(this)) {
  connect(FTask, &TRequestQueue::OnHttpOver, this, [this](TIMPacket* p, TIMPacket*) { Over(p); });
}

void TView_Handle::Send(const std::string& Cmd, TJson Heads, int32_t State, const TJson& Session) {
  FTask->Send(Cmd, std::move(Heads), State, Session);
}

void TView_Handle::getviewlist(int32_t Eid, TListCallback OnEvent) {
  FOnList = std::move(OnEvent);
  Send("viewlist", {{"eid", Eid}}, vhList);
}

void TView_Handle::getviewinfo(int32_t viewid, int32_t tagex, TEventCallback OnEvent) {
  FOnEvent = std::move(OnEvent);
  Send("viewinfo", {{"viewid", viewid}}, vhDetail, {{"tagex", tagex}});
}

void TView_Handle::view_addtree(const TJson& Save, int32_t tagEx, TEventCallback OnEvent) {
  FOnEvent = std::move(OnEvent);
  // action() then tells the tag of the save object (1 add, 2 edit); view_del sets 3.
  ftag = JsonInt(Save, "tag");
  // Compact: the whole view travels in one head, whose line the server bounds.
  FAddJson = JsonToAscii(Save);
  Send("viewhandle", {{"json", FAddJson}}, vhSave, {{"tagex", tagEx}});
}

void TView_Handle::view_del(const TJson& Delete, int32_t tagEx, TEventCallback OnEvent) {
  FOnEvent = std::move(OnEvent);
  ftag = 3;
  FAddJson = JsonToAscii(Delete);
  Send("viewhandle", {{"json", FAddJson}}, vhDelete, {{"tagex", tagEx}});
}

std::vector<TViewListItem> TView_Handle::ParseViewList(const std::string& Body) {
  std::vector<TViewListItem> out;
  const TJson j = ParseJson(Body);
  // Content of another shape gives an empty list, which Over still passes on, so the page hears of
  // an answer without views.
  if (!j.is_object() || !j.contains("views") || !j["views"].is_array()) return out;
  for (const TJson& v : j["views"]) {
    if (!v.is_object()) continue;
    TViewListItem i;
    i.viewid = JsonInt(v, "viewid");
    i.caption = JsonText(v, "caption");
    i.description = JsonText(v, "description");
    i.defaultright = JsonInt(v, "defaultright");
    i.companyid = JsonInt(v, "companyid");
    out.push_back(std::move(i));
  }
  return out;
}

// The deletion is only queued for the event loop, so the fields can still be read below. A detail
// or list answer without content calls nothing.
void TView_Handle::Over(TIMPacket* Packet) {
  // Done either way: no answer calls nothing.
  deleteLater();
  if (!Packet) return;
  const int32_t state = GetRequestSessionInt(Packet->Heads(), "CurrProcessState");
  const int32_t tagex = GetRequestSessionInt(Packet->Heads(), "tagex");
  // The callbacks may end the owner (and this object with it): take them first.
  TEventCallback onEvent = std::move(FOnEvent);
  TListCallback onList = std::move(FOnList);
  // A copy, since the callback gets it by reference and FAddJson could be gone before it returns.
  const std::string sent = FAddJson;
  switch (state) {
    case vhSave:
      if (onEvent) onEvent(JsonText(Packet->Heads(), "result"), tagex, sent);
      break;
    case vhDelete:
      if (onEvent) onEvent(JsonText(Packet->Heads(), "result"), tagex, std::string());
      break;
    case vhDetail:
      if (Packet->HasContent() && onEvent) onEvent(PacketBody(Packet), tagex, std::string());
      break;
    case vhList:
      if (Packet->HasContent() && onList) onList(ParseViewList(PacketBody(Packet)));
      break;
    default:
      break;
  }
}

}  // namespace corlane
