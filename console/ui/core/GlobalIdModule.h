#pragma once
// TDataModule_GetID: the global ids the console hands out (view ids), from "GetID". The
// login's "GetID" gives this console its block of view ids; until it has answered no view
// id is handed out (the pages ask again with AskViewIds). Main thread.
#include <QObject>
#include <cstdint>
#include <optional>

#include "console/ui/core/RequestQueue.h"

namespace corlane {

enum TProcessState : int32_t { psGetID = 0, psSetID = 1 };

/// "GetID" with heads "typeid" and "value" (state Ps).
TRequest GetIDRequest(int32_t TypeId, int32_t Value, TProcessState Ps);
/// The first id of a block as an answer's "result" gives it (a number or a decimal text);
/// none for a refusal: below 0, absent, or anything else.
std::optional<int32_t> ParseIdBlock(const TJson& AnswerHeads);
/// The first view id this console hands out from a block that starts at First.
constexpr int32_t FirstViewId(int32_t First) { return First + 50; }

class TDataModule_GetID : public QObject {
  Q_OBJECT

 public:
  explicit TDataModule_GetID(QObject* AOwner = nullptr);

  /// "GetID" with heads "typeid" and "value".
  void GetID(int32_t itypeid, int32_t value, TProcessState ps);
  /// The next view id (the server hears of it soon after); 0 while the block is not known.
  int32_t GetViewId();
  /// Whether this console's block of view ids is known.
  bool ViewIdsReady() const { return FReady; }
  /// Asks for the block again when it is not known and no such request is under way.
  void AskViewIds();
  /// Answers received (for tests).
  int Answers() const { return FAnswers; }

 signals:
  /// The block of view ids arrived.
  void ViewIdsArrived();

 private:
  void IMHttpTask_GlobalIDHttpOver(TIMPacket* Packet, TIMPacket* Request);

  TRequestQueue* IMHttpTask_GlobalID;
  int FAnswers = 0;
  int FBlockAsks = 0;  // "GetID" for the block under way
  bool FReady = false;
  int32_t FNextViewID = 0;  // the last id handed out (NextViewID mirrors it)
  bool FSetIdDue = false;   // the server is to hear of the last id handed out
};

}  // namespace corlane
