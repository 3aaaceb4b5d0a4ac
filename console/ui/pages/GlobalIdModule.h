#pragma once
// TDataModule_GetID: the global ids the console hands out (view ids), from "GetID".
// Main thread.
#include <QObject>
#include <cstdint>

class TIMPacket;
class TRequestQueue;

enum TProcessState : int32_t { psGetID = 0, psSetID = 1 };

class TDataModule_GetID : public QObject {
 public:
  explicit TDataModule_GetID(QObject* AOwner = nullptr);

  /// "GetID" with heads "typeid" and "value".
  void GetID(int32_t itypeid, int32_t value, TProcessState ps);
  /// The next view id (and tells the server).
  int32_t GetViewId();
  /// Answers received (for tests).
  int Answers() const { return FAnswers; }

 private:
  void IMHttpTask_GlobalIDHttpOver(TIMPacket* Packet);

  TRequestQueue* IMHttpTask_GlobalID;
  int FAnswers = 0;
};
