/*
 * Matches incoming answers to the transactions waiting for them. A transaction registers itself on
 * construction and leaves the list on destruction. Answers come in through FilterTransactionPacket
 * and TransactionPost, time-outs through CheckTimeOuts, and both reach the transaction's handler
 * by way of Answer.
 */
#include "console/net/IMTransaction.h"

#include <QTimer>
#include <algorithm>

#include "base/Identifiers.h"
#include "console/net/IMNetPacketMessage.h"
#include "console/net/IMPacket.h"
#include "console/net/NetMessageEngine.h"
#include "console/net/NetWorkStartup.h"
#include "log/SysLog.h"

namespace corlane {

TIMTransactionManager::TIMTransactionManager(TNetMessageEngine& Messages, int32_t Interval, std::function<int64_t()> Clock)
    : FMessages(Messages), FClock(Clock ? std::move(Clock) : [] { return GetTickMs(); }) {
  if (Interval > 0) {
    FTimer = new QTimer(this);
    FTimer->setInterval(Interval);
    QObject::connect(FTimer, &QTimer::timeout, this, [this] { CheckTimeOuts(); });
    FTimer->start();
  }
}

// The transactions are their owners'; one that outlives the manager must not be freed after it.
TIMTransactionManager::~TIMTransactionManager() = default;

void TIMTransactionManager::AddTransaction(TIMTransaction* Transaction) { FTransactions.push_back(Transaction); }

void TIMTransactionManager::RemoveTransaction(TIMTransaction* Transaction) {
  FTransactions.erase(std::remove(FTransactions.begin(), FTransactions.end(), Transaction), FTransactions.end());
}

bool TIMTransactionManager::FilterTransactionPacket(TIMPacket* Packet) {
  if (!Packet || Packet->TransactionType() != TNetTransactionType::taResponse) return false;
  TransactionPost(Packet->TransactionID(), Packet);
  // True means the packet was a response, not that a transaction claimed it.
  return true;
}

void TIMTransactionManager::TransactionPost(const std::string& ID, TIMPacket* IMPacket) {
  for (auto it = FTransactions.rbegin(); it != FTransactions.rend(); ++it) {
    if ((*it)->ID() == ID) {
      (*it)->Answer(IMPacket);
      return;
    }
  }
  if (!ID.empty() && FMessages.BoxExist(ID)) {
    // A box gets the JSON under "TransactionContentObject" when there is some, else the packet
    // itself, on which the message holds its own reference.
    TJson content = IMPacket ? IMPacket->TransactionContentObject() : TJson();
    if (!content.is_null()) {
      FMessages.PostSuperObject(ID, std::move(content));
      return;
    }
    FMessages.PostMessage(ID, 0, new TIMNetPacketMessage(IMPacket), false);
  }
  if (TOnUnclaimedTransactionPacket h = OnUnclaimedTransactionPacket) h(this, IMPacket);
}

void TIMTransactionManager::CheckTimeOuts() {
  const int64_t now = Now();
  // A copy: an answer may free or add transactions.
  std::vector<TIMTransaction*> all = FTransactions;
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    // An earlier answer may have freed this transaction, whose destructor took it off the live
    // list, so the pointer is looked up before it is used.
    if (std::find(FTransactions.begin(), FTransactions.end(), *it) == FTransactions.end()) continue;
    if ((*it)->Expired(now)) (*it)->Answer(nullptr);
  }
}

TIMTransaction::TIMTransaction(QObject* AOwner, TIMTransactionManager* Manager)
    : QObject(AOwner), FManager(Manager ? Manager : IMTransactionManager()), FID(NewGuidString()) {
  if (!FManager) RaiseError("TIMTransaction: no transaction manager is running");
  FManager->AddTransaction(this);
}

TIMTransaction::~TIMTransaction() { FManager->RemoveTransaction(this); }

void TIMTransaction::Wait(int32_t TimeOut) {
  // A running wait keeps its start and limit until Rest or a handled answer ends it.
  if (FWaiting) return;
  FWaiting = true;
  FWaitTimeOut = TimeOut;
  FWaitStartTick = FManager->Now();
}

void TIMTransaction::Rest() {
  // Answers still under way carry the old id and no longer match this transaction.
  FID = NewGuidString();
  FWaiting = false;
  FWaitTimeOut = -1;
}

// The limit itself is still in time: started at 1000 with a time-out of 300, it expires at 1301,
// not 1300.
bool TIMTransaction::Expired(int64_t Now) const { return FWaiting && FWaitTimeOut != -1 && Now - FWaitStartTick > FWaitTimeOut; }

void TIMTransaction::Answer(TIMPacket* Packet) {
  if (!OnReponse) return;
  // Cleared before the call so that the handler can start a new Wait.
  FWaiting = false;
  // The local copy keeps the function alive if the handler frees the transaction or replaces
  // OnReponse.
  TOnImTransactionResponse h = OnReponse;
  h(this, Packet);
}

}  // namespace corlane
