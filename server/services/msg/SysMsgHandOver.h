#pragma once
// TSysMsgHandOver: how a service that is no message service (the administration data server)
// hands a system message to the message service: a router device of its own that sends
// "SysMsgSend" (msg/SysMsgWire.h) to the message service of its domain and waits for the
// answer.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "service_base/IMDeviceBase.h"

class TSysMsgHandOver : public TIMDeviceBase {
 public:
  /// What Send answers. 1 and the others are the codes "SysMsgBroadCast" reports.
  static constexpr int kTaken = 1;
  static constexpr int kLinkDown = 3;  // the router link is not up
  static constexpr int kNoAnswer = 4;  // the message service did not answer in time (not running)
  static constexpr int kRefused = 5;   // the message service refused it (no receiver, not an object)
  static constexpr std::chrono::milliseconds kWait{10000};

  /// Joins the router at RouterHost:RouterPort under a new GUID once started; on AEventEngine
  /// (an engine of its own when nil).
  TSysMsgHandOver(const std::string& RouterHost, int32_t RouterPort, TSvrCompletionPortEngine* AEventEngine);
  ~TSysMsgHandOver() override;
  /// Starts the router link. Start-up thread.
  void Start();
  /// Hands the message object's JSON text on and waits up to Wait for the message service to
  /// take it; one of the codes above. Any thread but the device's engine.
  int Send(const std::string& Message, std::chrono::milliseconds Wait = kWait);

 protected:
  void DoRouterPacket(TIMPacket* packet) override;

 private:
  std::mutex FLock;
  std::condition_variable FAnswered;
  /// Message id to its answer: -1 while none came.
  std::unordered_map<std::string, int> FPending;
};
