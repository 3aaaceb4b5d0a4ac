#include "console/ui/core/GlobalIdModule.h"

#include <QTimer>
#include <charconv>

#include "console/net/ConsoleHeads.h"
#include "console/ui/core/ConsoleGlobals.h"

namespace corlane {

TRequest GetIDRequest(int32_t TypeId, int32_t Value, TProcessState Ps) {
  return {"GetID", {{"typeid", TypeId}, {"value", Value}}, Ps, {}, {}};
}

std::optional<int32_t> ParseIdBlock(const TJson& AnswerHeads) {
  if (!AnswerHeads.is_object()) return std::nullopt;
  const auto it = AnswerHeads.find("result");
  if (it == AnswerHeads.end()) return std::nullopt;
  // A number, or a decimal text; any other text is a refusal, never the block at 0.
  int32_t first = -1;
  if (it->is_number_integer()) {
    first = JsonToInt(*it);
  } else if (it->is_string()) {
    const std::string& text = it->get_ref<const std::string&>();
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), first);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  }
  if (first < 0) return std::nullopt;
  return first;
}

TDataModule_GetID::TDataModule_GetID(QObject* AOwner) : QObject(AOwner), IMHttpTask_GlobalID(new TRequestQueue(this)) {
  IMHttpTask_GlobalID->Routes().RegisterAll([this](TIMPacket* p, TIMPacket* r) { IMHttpTask_GlobalIDHttpOver(p, r); });
}

void TDataModule_GetID::GetID(int32_t itypeid, int32_t value, TProcessState ps) {
  if (itypeid == 4 && ps == psGetID) {
    FReady = false;  // a new login: a new block
    ++FBlockAsks;
  }
  IMHttpTask_GlobalID->Send(GetIDRequest(itypeid, value, ps));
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
  const std::optional<int32_t> first = ParseIdBlock(Packet->Heads());
  if (!first) return;
  FNextViewID = NextViewID = FirstViewId(*first);
  FReady = true;
  emit ViewIdsArrived();
}

}  // namespace corlane
