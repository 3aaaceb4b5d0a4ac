#pragma once
// TIMDynamicDataServer: answers clients' data questions (organisation trees and views,
// employees, friends' details, the user's friend groups, offline messages and files, global
// ids, and every "DbDllHandle" request of the provider's dispatcher). Clients connect to
// [DataServer] port with a ticket; services reach it through the router as
// "IMDynamicDataAppServer" in the dynamic data group. Provider answers are cached; the
// friend-group commands of one user run one after another on one of several queues; every
// 5000 ms the main servers are told the number of employees.
//
// Heads that name the asking user ("UserID", "UID", "uid", a "DbDllHandle" "userid") are the
// caller's own: the ticket's user on a client connection, the router sender when it is a user.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dynamic_data/ResponseCache.h"
#include "friends/FriendGroupFiles.h"
#include "packet/CommandTable.h"
#include "service_base/IMAppServerBaseEx.h"
#include "service_base/LimitLog.h"
#include "sys/IntervalTimer.h"
#include "sys/OwnerGate.h"
#include "sys/RefCounted.h"
#include "sys/TaskQueue.h"

class TIMPacket;
class TIMServerPacketIO;
class TTessaloyBinding;
struct TServiceContext;

enum class TGroupWork { Command };
struct TGroupTask {
  TRef<TIMPacket> Packet;
  TRef<TSvrNetIoHandler> IO;  // nil for a router packet
};

class TIMDynamicDataServer : public TIMAppServerBaseEx {
 public:
  static constexpr const char* kDeviceName = "IMDynamicDataAppServer";
  static constexpr int32_t kTimerInterval = 5000;
  static constexpr int64_t kTotalRefresh = 1500000;

  /// Folder: where data/UserFriends lives (trailing '/'); Binding must outlive the service.
  TIMDynamicDataServer(const std::string& RouterHost, int32_t RouterPort, TSvrCompletionPortEngine* AEventEngine,
                       const TTessaloyBinding& Binding, std::string Folder, bool UseDefaultGrpName = true);
  explicit TIMDynamicDataServer(const TServiceContext& Context);
  /// Listens on BindIP:Port (none when BindIP is empty), joins the router, starts the timer.
  bool Run(const std::string& BindIP, int32_t Port);
  /// The process's service: [DataServer] port on every address.
  bool Start();
  ~TIMDynamicDataServer() override;

  /// Drops every cache entry, then the provider refreshes its user cache.
  void ClearCache();
  TResponseCache& Cache() { return FCache; }
  /// The provider's answer to a "DbDllHandle" request (the callback lands here).
  void DoDbHandleResult(const std::string& ReplyJson, const void* Data, int32_t Size, const std::string& IO,
                        const std::string& From, const TJson& Head);
  int32_t EmployeeTotalCount() const { return FSystemEmployeeTotalCount.load(); }

  using TPacketCommands = TCommands<TIMDynamicDataServer, std::string, TSvrNetIoHandler*, TIMPacket*>;
  /// The commands answered at once; others are ignored.
  static const TPacketCommands& Commands();
  /// The friend-group commands, answered on the user's own queue.
  static const TPacketCommands& GroupCommands();

 protected:
  void DoRouterPacket(TIMPacket* packet) override;
  void DoTicketValidateResult(const TJson& Session, int32_t Result, int32_t UserId, const std::string& From) override;
  void OnSocketAccept(void* sender, int S, TNetSocketType stype, const std::string& Context) override;
  void AfterRun() override;

 private:
  void OnIMPacket(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  void Handle(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  /// The asking user's id as text: the ticket's user, the router sender when decimal, else empty (a service).
  std::string CallerUser(TSvrNetIoHandler* Sender, TIMPacket* Packet) const;
  /// Head Name := the caller, keeping the head's kind (number or text); unchanged for a service.
  void ScopeHead(TSvrNetIoHandler* Sender, TIMPacket* Packet, const char* Name) const;

  // Answers.
  TRef<TIMPacket> NewResponse(TIMPacket* Request, int32_t ResponseNo) const;
  void Answer(TSvrNetIoHandler* Sender, TIMPacket* Request, TIMPacket* Response);
  void AnswerBySize(TSvrNetIoHandler* Sender, TIMPacket* Request, const std::optional<std::string>& Text);
  void AnswerCached(TSvrNetIoHandler* Sender, TIMPacket* Request, const TCacheBufferPtr& Buffer, bool WithMd5Check);
  /// Answers Key's cache entry (when UseCache), else Query's text, put into the cache.
  void CachedQuery(TSvrNetIoHandler* Sender, TIMPacket* Request, const std::string& Key, bool UseCache, bool WithMd5Check,
                   const std::function<std::optional<std::string>()>& Query);

  // Commands.
  void OnGetCompanysAndViews(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  void OnGetViewsDetail(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  void OnGetCompanyTree(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  void OnGetDeptEmployee(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  void OnDbDllHandle(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  void OnGetDeptsEmpList(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  void OnGetEmployeesDetail(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  void OnGetOfflineMsg(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  void OnConfirmOfflineMsg(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  void OnOfflineFileBind(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  void OnOfflineFileConfirm(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  void OnGetGlobalID(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  void OnSystemCacheDataUpdate(TSvrNetIoHandler* Sender, TIMPacket* Packet);

  // Friend groups, on the user's queue.
  void PostGroupCommand(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  void OnGroupTask(TGroupTask* Task);
  /// The user's groups; a user without a file gets the default group, saved.
  TJson GetUserGrpData(const std::string& User);
  TJson DefaultGroups() const;
  /// Logs a friend-group command refused for a bound, once per connection or sender.
  void RefuseGroupCommand(TSvrNetIoHandler* Sender, TIMPacket* Packet, const std::string& Why);
  void OnGRPUPT(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  void OnGRPDEL(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  void OnGRPRNM(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  void OnGrpFrdGet(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  void OnFrdsDtlGet(TSvrNetIoHandler* Sender, TIMPacket* Packet);
  void OnFrdsSubStates(TSvrNetIoHandler* Sender, TIMPacket* Packet);

  /// Every kTimerInterval, on the timer: the employee count to the main servers.
  void OnTimer();

  std::shared_ptr<TOwnerGate<TIMDynamicDataServer>> FGate;
  const TTessaloyBinding& FBinding;
  const bool FUseDefaultGrpName;
  int32_t FBindPort = 0;
  int64_t FHandle = 0;
  TResponseCache FCache;
  TFriendGroupFiles FGroupFiles;
  TLimitLog FLimitLog;
  std::vector<std::unique_ptr<TTaskQueue<TGroupWork, TGroupTask>>> FGroupWorks;
  std::atomic<int32_t> FSystemEmployeeTotalCount{-1};
  int64_t FTimerElapsed = 0;  // the timer's own
  TIntervalTimer FTimer;
};
