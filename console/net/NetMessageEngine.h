#pragma once
// TNetMessageEngine: mailboxes addressed by text id. Messages are posted from any thread and
// delivered on the main thread; the box registry lives on the main thread only.
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/SuperObjectEx.h"

class QTimer;

namespace corlane {

class TMainThreadTransmitter;
class TNetMessage;
class TNetMessageBox;

/// Message numbers that travel through mailboxes.
namespace NetMsg {
constexpr int Data = 0;           // a TNetMessage descendant (answers, packets)
constexpr int ParentClosed = 1;   // the box named in Parent was closed; no data
constexpr int WaitTimedOut = 2;   // the box's wait timed out; no data
constexpr int JsonValue = 3;      // TNetMessageSuperObject
constexpr int TcpConnect = 9817;  // TNetTcpConnectMessage
constexpr int UdtConnect = 9818;  // TNetUdtConnectMessage
}  // namespace NetMsg

class TNetMessageEngine {
 public:
  /// On the main thread; the time-out sweep runs every SweepInterval ms there.
  TNetMessageEngine(TMainThreadTransmitter& ATransmitter, int32_t SweepInterval = 1000);
  TNetMessageEngine(const TNetMessageEngine&) = delete;
  TNetMessageEngine& operator=(const TNetMessageEngine&) = delete;
  /// On the main thread, after every box is gone.
  ~TNetMessageEngine();

  /// After Close every posted message is discarded. Any thread.
  void Close();
  bool Active() const { return FActive.load(); }

  /// Ownership of MessageData passes to the engine. Delivered on the main thread: at once
  /// when called there with MainTrdDirectExecute, else queued. Any thread.
  void PostMessage(const std::string& ID, int WMNetMessage, TNetMessage* MessageData, bool MainTrdDirectExecute);
  /// Message 3 holding Value, always queued. Any thread.
  void PostSuperObject(const std::string& ID, TJson Value);
  /// A box of that id is registered. Any thread (off the main thread from a locked copy).
  bool BoxExist(const std::string& ID) const;
  /// The box, or nil. Main thread only.
  TNetMessageBox* FindBox(const std::string& ID) const;
  TMainThreadTransmitter& MainTrdEvtTransmitter() { return FTransmitter; }
  /// Boxes registered. Main thread only.
  size_t BoxCount() const;

  /// One time-out sweep (the timer's step). Main thread only.
  void Sweep();

 private:
  friend class TNetMessageBox;
  void CheckMainThread() const;
  void Register(TNetMessageBox* Box);
  void Unregister(TNetMessageBox* Box);
  void Deliver(const std::string& ID, int WMNetMessage, TNetMessage* MessageData);

  TMainThreadTransmitter& FTransmitter;
  std::atomic<bool> FActive{true};
  std::unique_ptr<QTimer> FTimer;
  std::unordered_map<std::string, TNetMessageBox*> FBoxMAP;  // main thread
  std::list<TNetMessageBox*> FBoxLst;                        // main thread, registration order
  mutable std::mutex FIdLock;
  std::unordered_set<std::string> FIds;  // under FIdLock, for BoxExist off the main thread
};

}  // namespace corlane
