#include "console/ui/pages/GlobalIdModule.h"

#include <QDateTime>
#include <chrono>

#include "console/net/ConsoleHeads.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/RequestQueue.h"

TDataModule_GetID::TDataModule_GetID(QObject* AOwner) : QObject(AOwner), IMHttpTask_GlobalID(new TRequestQueue(this)) {
  connect(IMHttpTask_GlobalID, &TRequestQueue::OnHttpOver, this,
          [this](TIMPacket* p, TIMPacket*) { IMHttpTask_GlobalIDHttpOver(p); });
}

void TDataModule_GetID::GetID(int32_t itypeid, int32_t value, TProcessState ps) {
  TIMPacket* p = NewRequest("GetID", {{"typeid", itypeid}, {"value", value}}, ps);
  IMHttpTask_GlobalID->Request(p);
  p->Release();
}

int32_t TDataModule_GetID::GetViewId() {
  NextViewID += 1;
  GetID(4, NextViewID, psSetID);
  return NextViewID;
}

void TDataModule_GetID::IMHttpTask_GlobalIDHttpOver(TIMPacket* Packet) {
  ++FAnswers;
  if (!Packet) {
    NextViewID = static_cast<int32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
    return;
  }
  if (GetRequestSessionInt(Packet->Heads(), "CurrProcessState") == psGetID) NextViewID = JsonInt(Packet->Heads(), "result") + 50;
}
