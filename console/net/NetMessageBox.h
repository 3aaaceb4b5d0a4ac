#pragma once
// TNetMessageBox: one mailbox of the message engine, with an optional wait time-out.
// Main thread only.
#include <cstdint>
#include <functional>
#include <list>
#include <string>

#include "base/SuperObjectEx.h"

namespace corlane {

class TNetMessage;
class TNetMessageBox;
class TNetMessageEngine;

/// The handler owns MessageData and must dispose of it (nil for messages 1 and 2).
using TOnNetMessage = std::function<void(TNetMessageBox* MsgBox, int WMNetMessage, TNetMessage* MessageData)>;
using TOnNetSuperObject = std::function<void(TNetMessageBox* MsgBox, const TJson& Value)>;

class TNetMessageBox {
 public:
  /// Registers the box under BoxID, or a new GUID text when empty.
  explicit TNetMessageBox(TNetMessageEngine& AEngine, const std::string& BoxID = {});
  TNetMessageBox(const TNetMessageBox&) = delete;
  TNetMessageBox& operator=(const TNetMessageBox&) = delete;
  /// Destroy: removes the box; messages still on their way are discarded.
  ~TNetMessageBox();

  /// Removes the box from the registry (the object stays usable).
  void Close();
  /// Takes a new id: messages to the old one are discarded. Ends a wait.
  void Rest();
  /// Starts waiting (ignored while waiting): without a message for TimeOut ms (-1 none) the
  /// box receives message 2. Any delivered message ends the wait.
  void Wait(int32_t TimeOut);

  const std::string& ID() const { return FID; }
  bool Waiting() const { return FWaiting; }
  TNetMessageEngine& Engine() { return FEngine; }

  std::string Parent;  // id of a parent box: its removal sends message 1 here
  TJson Heads = TJson::object();
  TOnNetMessage OnMessage;
  TOnNetSuperObject OnSuperObject;

 private:
  friend class TNetMessageEngine;
  TNetMessageEngine& FEngine;
  std::string FID;
  bool FWaiting = false;
  int64_t FWaitStartTick = 0;
  int32_t FWaitTimeOut = -1;
  bool FRegistered = false;
  std::list<TNetMessageBox*>::iterator FPlace;
};

}  // namespace corlane
