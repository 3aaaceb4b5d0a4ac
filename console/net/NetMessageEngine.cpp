/*
 * Routes messages from any thread to mailboxes that are looked up by text id on the main thread.
 * PostMessage wraps a message in a dispatch object and hands it to the transmitter; when that
 * object executes, Deliver finds the box and calls its handler. The lookup happens at delivery,
 * not at posting, so a box may vanish in between, and its message is then discarded. Sweep runs on
 * a timer and posts time-outs along the same path.
 */
#include "console/net/NetMessageEngine.h"

#include <QTimer>

#include "base/Identifiers.h"
#include "console/net/ConsoleUtils.h"
#include "console/net/MainThreadTransmitter.h"
#include "console/net/NetMessage.h"
#include "console/net/NetMessageBox.h"
#include "log/SysLog.h"

namespace corlane {

namespace {

/// Carries one message to the main thread; discards it when destroyed undelivered.
class TNetMessageEngineEventDispatch : public TNetEventDispatch {
 public:
  // Step is passed in because Deliver is private: the lambda made inside PostMessage may call it,
  // this class may not.
  TNetMessageEngineEventDispatch(TNetMessageEngine& Engine, std::string ID, int WMNetMessage, TNetMessage* Data,
                                 void (*Step)(TNetMessageEngine&, const std::string&, int, TNetMessage*))
      : FEngine(Engine), FID(std::move(ID)), FWMNetMessage(WMNetMessage), FMessageData(Data), FStep(Step) {}
  ~TNetMessageEngineEventDispatch() override {
    if (FMessageData) {
      FMessageData->Discard();
      TNetMessage::Dispose(FMessageData);
    }
  }
  // The field is cleared before the step runs, so the destructor cannot dispose of the message a
  // second time, even if the step throws.
  void Execute() override { FStep(FEngine, FID, FWMNetMessage, std::exchange(FMessageData, nullptr)); }

 private:
  TNetMessageEngine& FEngine;
  std::string FID;
  int FWMNetMessage;
  TNetMessage* FMessageData;
  void (*FStep)(TNetMessageEngine&, const std::string&, int, TNetMessage*);
};

}  // namespace

TNetMessageEngine::TNetMessageEngine(TMainThreadTransmitter& ATransmitter, int32_t SweepInterval)
    : FTransmitter(ATransmitter), FTimer(std::make_unique<QTimer>()) {
  CheckMainThread();
  QObject::connect(FTimer.get(), &QTimer::timeout, [this] { Sweep(); });
  FTimer->start(SweepInterval);
}

TNetMessageEngine::~TNetMessageEngine() {
  Close();
  FTimer.reset();
  for (TNetMessageBox* b : FBoxLst) b->FRegistered = false;
}

void TNetMessageEngine::Close() { FActive.store(false); }

void TNetMessageEngine::CheckMainThread() const {
  if (!IsMainThread()) RaiseError("NetMessageEngine Opreation Not in Main thread");
}

void TNetMessageEngine::PostMessage(const std::string& ID, int WMNetMessage, TNetMessage* MessageData,
                                    bool MainTrdDirectExecute) {
  FTransmitter.Transfer(new TNetMessageEngineEventDispatch(
                            *this, ID, WMNetMessage, MessageData,
                            [](TNetMessageEngine& e, const std::string& id, int n, TNetMessage* m) { e.Deliver(id, n, m); }),
                        MainTrdDirectExecute);
}

void TNetMessageEngine::PostSuperObject(const std::string& ID, TJson Value) {
  PostMessage(ID, NetMsg::JsonValue, new TNetMessageSuperObject(std::move(Value)), false);
}

bool TNetMessageEngine::BoxExist(const std::string& ID) const {
  // Only the main thread changes the map, so it may read it without the lock; other threads use
  // the locked id set.
  if (IsMainThread()) return FindBox(ID) != nullptr;
  std::lock_guard g(FIdLock);
  return FIds.count(ID) != 0;
}

TNetMessageBox* TNetMessageEngine::FindBox(const std::string& ID) const {
  CheckMainThread();
  auto it = FBoxMAP.find(ID);
  return it == FBoxMAP.end() ? nullptr : it->second;
}

size_t TNetMessageEngine::BoxCount() const {
  CheckMainThread();
  return FBoxLst.size();
}

void TNetMessageEngine::Register(TNetMessageBox* Box) {
  CheckMainThread();
  FBoxMAP[Box->FID] = Box;
  // Keeping the iterator lets Unregister erase the box without a search; it stays valid while
  // other boxes come and go.
  Box->FPlace = FBoxLst.insert(FBoxLst.end(), Box);
  Box->FRegistered = true;
  std::lock_guard g(FIdLock);
  FIds.insert(Box->FID);
}

void TNetMessageEngine::Unregister(TNetMessageBox* Box) {
  CheckMainThread();
  if (!Box->FRegistered) return;
  Box->FRegistered = false;
  FBoxMAP.erase(Box->FID);
  FBoxLst.erase(Box->FPlace);
  {
    std::lock_guard g(FIdLock);
    FIds.erase(Box->FID);
  }
  // Children are told by queued messages, so none of their handlers can change the list during
  // this walk.
  for (TNetMessageBox* b : FBoxLst)
    if (!b->Parent.empty() && b->Parent == Box->FID) PostMessage(b->FID, NetMsg::ParentClosed, nullptr, false);
}

void TNetMessageEngine::Deliver(const std::string& ID, int WMNetMessage, TNetMessage* MessageData) {
  TNetMessageBox* box = FActive.load() ? FindBox(ID) : nullptr;
  if (!box) {
    if (MessageData) MessageData->Discard();
    TNetMessage::Dispose(MessageData);
    return;
  }
  // A time-out can arrive after another message has ended the wait; it is stale then and goes no
  // further.
  if (WMNetMessage == NetMsg::WaitTimedOut && !box->FWaiting) {
    TNetMessage::Dispose(MessageData);
    return;
  }
  // Cleared before the handler runs: the handler may start a new wait, which clearing afterwards
  // would cancel, or may free the box.
  box->FWaiting = false;
  if (WMNetMessage == NetMsg::JsonValue && box->OnSuperObject) {
    // The cast is unchecked, so whoever posts this number must pass a TNetMessageSuperObject or
    // null.
    auto* m = static_cast<TNetMessageSuperObject*>(MessageData);
    // The handler may free the box: keep what it needs first.
    TOnNetSuperObject handler = box->OnSuperObject;
    try {
      handler(box, m ? m->Value : TJson());
    } catch (...) {
      TNetMessage::Dispose(MessageData);
      throw;
    }
    TNetMessage::Dispose(MessageData);
    return;
  }
  if (box->OnMessage) {
    TOnNetMessage handler = box->OnMessage;
    handler(box, WMNetMessage, MessageData);
    return;
  }
  TNetMessage::Dispose(MessageData);
}

void TNetMessageEngine::Sweep() {
  const int64_t now = GetTickMs();
  for (auto it = FBoxLst.rbegin(); it != FBoxLst.rend(); ++it) {
    TNetMessageBox* b = *it;
    // A wait begun at tick 5000 with a time-out of 3000 is due at the first sweep from 8000 on.
    // FWaiting stays set until delivery.
    if (b->FWaiting && b->FWaitTimeOut != -1 && now - b->FWaitStartTick >= b->FWaitTimeOut)
      PostMessage(b->FID, NetMsg::WaitTimedOut, nullptr, false);
  }
}

}  // namespace corlane
