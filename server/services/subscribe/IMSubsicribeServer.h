#pragma once
// TImSubscribeServer: passes presence notices ("PNF") on to the users who asked to follow
// their publisher. Users reach it through the router only (a text packet inside "MSG"); the
// main servers publish every "PNF" to its router group. Entries idle for 12 hours go.
#include <cstdint>
#include <memory>
#include <string>

#include "maps/MapClock.h"
#include "packet/CommandTable.h"
#include "subscribe/IMSubscribeMap.h"
#include "sys/IntervalTimer.h"
#include "sys/OwnerGate.h"
#include "sys/RefCounted.h"
#include "sys/TaskQueue.h"

class TIMPacket;
class TIMRouterDevice;
class TSharedMemory;
class TSvrCompletionPortEngine;
struct TServiceContext;

enum class TSubscribeMsg : intptr_t { Packet = 1, CleanUp = 2 };

struct TSubscribeTask {
  TRef<TIMPacket> Packet;
};

class TImSubscribeServer {
 public:
  static constexpr int32_t kTimerInterval = 300000;
  /// Items neither subscribing nor kept alive for this long lose their subscriptions.
  static constexpr uint32_t kOverdueSecond = 43200;

  /// On AEventEngine (an engine of its own when nil), joining the router at
  /// DoMainRouterHost:DoMainRouterPort; ticks from Clock. Starts nothing.
  TImSubscribeServer(const std::string& DoMainRouterHost, int32_t DoMainRouterPort, TSvrCompletionPortEngine* AEventEngine,
                     TMapTickSource Clock = {});
  /// The subscription service of the process, on the router of [router].
  explicit TImSubscribeServer(const TServiceContext& Context);
  TImSubscribeServer(const TImSubscribeServer&) = delete;
  TImSubscribeServer& operator=(const TImSubscribeServer&) = delete;
  ~TImSubscribeServer();

  /// Starts the router device and the timer (none when the interval is 0). Once.
  bool Start();
  /// Milliseconds between clean-ups; 0 runs no timer (a test calls CleanUp). Before Start.
  void SetTimerInterval(int32_t ms) { FTimerInterval = ms; }
  /// Queues one clean-up round. Any thread.
  void CleanUp();
  /// Returns once the queue ran everything posted before. Not from the queue worker.
  void Sync();

  TIMRouterDevice* RouterDevice() const { return FRouterDevice.get(); }
  /// The queue worker's map: read it only after Sync, while nothing else is posted.
  const TIMSubscribeMap& SubscribeMap() const { return FSubscribeMap; }

  /// The commands that come through the router.
  using TPacketCommands = TCommands<TImSubscribeServer, std::string, TIMPacket*>;
  static const TPacketCommands& Commands();

 private:
  void OnDevicePacket(const std::string& From, TSharedMemory* Content, int32_t MessageType);
  void OnWorkQueueEvent(TSubscribeMsg Msg, TSubscribeTask* Task);
  void OnSubscribe(TIMPacket* Packet);
  void OnSubscribeUpdate(TIMPacket* Packet);
  void OnUnSubscribe(TIMPacket* Packet);
  void OnSubscribeKeep(TIMPacket* Packet);
  void OnPNF(TIMPacket* Packet);
  void OnUnknownPacket(TIMPacket* Packet);
  /// The "Name" a subscription command acts for, or empty when its sender may not act for it.
  std::string ActingName(TIMPacket* Packet) const;
  void AddBodys(TImSubscribeItem& Item, TIMPacket* Packet);

  std::unique_ptr<TSvrCompletionPortEngine> FOwnEngine;
  TSvrCompletionPortEngine* FEventEngine;
  std::unique_ptr<TIMRouterDevice> FRouterDevice;
  TIMSubscribeMap FSubscribeMap;
  std::unique_ptr<TTaskQueue<TSubscribeMsg, TSubscribeTask>> FWorkQueue;
  int32_t FTimerInterval = kTimerInterval;
  TIntervalTimer FTimer;
  std::shared_ptr<TOwnerGate<TImSubscribeServer>> FGate;
};
