#pragma once
// TImMessageServer: acknowledged delivery. Sits on the router as "SystemMessageServer"; a
// "MsgSvrSend" names receivers and carries one text packet, which is delivered to each of
// them; every receiver's "MsgConfirm" is awaited 20000 ms, and what stays unconfirmed is
// stored offline through the provider, from which the receiver collects it later through
// the dynamic data service. In distributed mode receivers of other domains go, in one copy
// per domain, to those domains' message services; each service that holds receivers of a
// message acknowledges it, so a sender to several domains gets one "MsgAck" from each. Services hand it
// system messages ("SysMsgSend") the same way.
//
// The held messages live on one work queue (no lock); stores run on the save queue.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "msg/MessageItem.h"
#include "msg/OfflineSaveQueue.h"
#include "packet/CommandTable.h"
#include "service_base/IMAppServerBaseEx.h"
#include "sys/IntervalTimer.h"
#include "sys/RefCounted.h"
#include "sys/TaskQueue.h"

class TIMPacket;
class TTessaloyBinding;
struct TServiceContext;

enum class TMessageWork { Packet, Tick, Flush };
struct TMessageTask {
  TRef<TIMPacket> Packet;
};

class TImMessageServer : public TIMAppServerBaseEx {
 public:
  static constexpr const char* kDeviceName = "SystemMessageServer";
  /// Head of a copy for another domain: who asked for the acknowledgement.
  static constexpr const char* kAckToHead = "_MsgAckTo";
  /// Inflated size bound of a "MsgSvrSend" content.
  static constexpr int64_t kMaxContent = 4 * 1024 * 1024;
  static constexpr int32_t kMaxOrderID = 2147482646;
  /// How long a stop keeps retrying stores that fail.
  static constexpr std::chrono::milliseconds kDrainTime{30000};

  /// Joins the router at RouterHost:RouterPort once started; Binding must outlive the service.
  TImMessageServer(const std::string& RouterHost, int32_t RouterPort, TSvrCompletionPortEngine* AEventEngine,
                   const TTessaloyBinding& Binding);
  /// The message service of the process, on the context's engine and binding.
  explicit TImMessageServer(const TServiceContext& Context);
  /// Joins the router and starts the timer; false (logged) when the library cannot store.
  bool Start();
  /// Leaves the router, then stores every message still held or queued.
  ~TImMessageServer() override;

  /// Messages held (waiting for confirmations). Any thread.
  size_t HeldCount() const { return FHeld.load(); }
  size_t SavePending() const { return FSaveQueue.Pending(); }
  /// The router name of a domain's message service.
  static std::string DomainMessageServerName(int32_t Domain);

  /// The commands that come through the router; others are ignored.
  using TPacketCommands = TCommands<TImMessageServer, std::string, TIMPacket*>;
  static const TPacketCommands& Commands();

 protected:
  void DoRouterPacket(TIMPacket* packet) override;

 private:
  using TItems = std::list<std::unique_ptr<TMessageItem>>;

  void OnWork(TMessageWork Msg, TMessageTask* Task);
  void OnMessageSendPacket(TIMPacket* Packet);
  void OnMsgConfirm(TIMPacket* Packet);
  /// A system message a service hands on (msg/SysMsgWire.h): held and delivered as a
  /// "MsgSvrSend" to its receivers, then answered.
  void OnSysMsgSend(TIMPacket* Packet);
  void CheckTimeOut(bool All);
  void SendMsgAck(TIMPacket* Request);
  void Deliver(const std::string& Wire, const TStringList& Users);
  void ForwardToDomains(TIMPacket* Request, const TStringList& Remote, const TStringList& Targets, const std::string& Sender,
                        const std::string& Wire, bool OfflineOnly);

  const TTessaloyBinding& FBinding;
  TTaskQueue<TMessageWork, TMessageTask> FMessageWorkQueue;
  TOfflineSaveQueue FSaveQueue;
  // Work queue only.
  TItems FMessageList;
  std::unordered_map<std::string, TItems::iterator> FMessageHash;
  int32_t FOrderID = 0;
  std::atomic<size_t> FHeld{0};
  /// Set when the service goes: the worker drops what it has not acknowledged yet.
  std::atomic<bool> FStopping{false};
  TIntervalTimer FTimer;
  bool FStarted = false;
};
