#include "console/ui/pages/GlobalIdModule.h"

#include <QTimer>

#include "console/net/ConsoleHeads.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/RequestQueue.h"

namespace corlane {

TDataModule_GetID::TDataModule_GetID(QObject* AOwner) : QObject(AOwner), IMHttpTask_GlobalID(new TRequestQueue(this)) {
  IMHttpTask_GlobalID->Routes().RegisterAll([this](TIMPacket* p, TIMPacket* r) { IMHttpTask_GlobalIDHttpOver(p, r); });
}

void TDataModule_GetID::GetID(int32_t itypeid, int32_t value, TProcessState ps) {
  if (itypeid == 4 && ps == psGetID) {
    FReady = false;  // a new login: a new block
    ++FBlockAsks;
  }
  IMHttpTask_GlobalID->Send("GetID", {{"typeid", itypeid}, {"value", value}}, ps);
}

int32_t TDataModule_GetID::GetViewId() {
  if (!FReady) return 0;
  NextViewID = ++FNextViewID;
  // One "GetID" tells the server the last id handed out in this turn of the event loop.
  if (!FSetIdDue) {
    FSetIdDue = true;
    QTimer::singleShot(0, this, [this] {
      FSetIdDue = false;
      GetID(4, FNextViewID, psSetID);
    });
  }
  return FNextViewID;
}

void TDataModule_GetID::AskViewIds() {
  if (FReady || FBlockAsks > 0) return;
  GetID(4, 0, psGetID);
}

void TDataModule_GetID::IMHttpTask_GlobalIDHttpOver(TIMPacket* Packet, TIMPacket* Request) {
  ++FAnswers;
  const bool blockAsk = Request && GetRequestSessionInt(Request->Heads(), "CurrProcessState") == psGetID;
  if (!blockAsk) return;  // a psSetID answer is ignored
  --FBlockAsks;
  // No answer, or a refusal: no block; ids from anywhere else could fall into another
  // console's block.
  if (!Packet) return;
  const int32_t first = JsonInt(Packet->Heads(), "result", -1);
  if (first < 0) return;
  FNextViewID = NextViewID = first + 50;
  FReady = true;
  emit ViewIdsArrived();
}

}  // namespace corlane
