#pragma once
// TIMTransactionManager and TIMTransaction: waiting for answers that carry a transaction id.
// The manager expires waiting transactions on a 500 ms timer. Main thread only.
#include <QObject>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/SuperObjectEx.h"

class QTimer;

namespace corlane {

class TIMPacket;
class TIMTransaction;
class TNetMessageEngine;

/// (transaction, answer or nil for a time-out).
using TOnImTransactionResponse = std::function<void(TIMTransaction* Sender, TIMPacket* IMPacket)>;
/// A packet no transaction took.
using TOnUnclaimedTransactionPacket = std::function<void(void* Sender, TIMPacket* Packet)>;

class TIMTransactionManager : public QObject {
 public:
  /// Messages: where answers for a box go. Expires every Interval ms (0: only by hand);
  /// Clock in ms (steady time when empty).
  explicit TIMTransactionManager(TNetMessageEngine& Messages, int32_t Interval = 500, std::function<int64_t()> Clock = {});
  ~TIMTransactionManager() override;

  void AddTransaction(TIMTransaction* Transaction);
  void RemoveTransaction(TIMTransaction* Transaction);
  /// A response (its "Transaction-Type"): posted by its "Transaction-Id", true; else false.
  bool FilterTransactionPacket(TIMPacket* Packet);
  /// The newest transaction with ID takes it; else a box with ID; else it is unclaimed.
  void TransactionPost(const std::string& ID, TIMPacket* IMPacket);
  /// The timer's step: waiting transactions past their time-out are answered with nil, from
  /// the last to the first.
  void CheckTimeOuts();
  int64_t Now() const { return FClock(); }
  size_t Count() const { return FTransactions.size(); }

  TOnUnclaimedTransactionPacket OnUnclaimedTransactionPacket;

 private:
  TNetMessageEngine& FMessages;
  std::function<int64_t()> FClock;
  std::vector<TIMTransaction*> FTransactions;  // not owning
  QTimer* FTimer = nullptr;
};

class TIMTransaction : public QObject {
 public:
  /// Registers with Manager (the running runtime's when nil).
  explicit TIMTransaction(QObject* AOwner = nullptr, TIMTransactionManager* Manager = nullptr);
  ~TIMTransaction() override;

  /// Starts waiting up to TimeOut ms (-1: no limit); ignored while waiting.
  void Wait(int32_t TimeOut);
  /// A new id, not waiting, no time-out.
  void Rest();
  const std::string& ID() const { return FID; }
  bool Waiting() const { return FWaiting; }
  TJson& UserValue() { return FUserValue; }
  TOnImTransactionResponse OnReponse;

  // The manager's side.
  bool Expired(int64_t Now) const;
  void Answer(TIMPacket* Packet);

 private:
  TIMTransactionManager* FManager;
  std::string FID;
  bool FWaiting = false;
  int32_t FWaitTimeOut = -1;
  int64_t FWaitStartTick = 0;
  TJson FUserValue = TJson::object();
};

/// The running runtime's manager, or nil. Main thread.
TIMTransactionManager* IMTransactionManager();

}  // namespace corlane
