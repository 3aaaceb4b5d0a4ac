#pragma once
// TIMGroupChatServer: the chat groups. Creates, changes and removes them, tells members about
// changes, answers group questions and hands group messages on: a temporary group's to the
// router group of its id, a persistent group's to the message service as reliable messages.
// Clients come directly (after the ticket check) or through the router.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "group/IMGroup.h"
#include "packet/CommandTable.h"
#include "service_base/IMAppServerBaseEx.h"
#include "service_base/LimitLog.h"
#include "sys/OwnerGate.h"
#include "sys/RefCounted.h"
#include "sys/TaskQueue.h"

class TIMPacket;
class TTessaloyBinding;
struct TServiceContext;

enum class TGroupChatMsg : intptr_t { Packet = 1, LoadGroups = 2 };

/// A request to run: the packet and, for a direct client, its connection.
struct TGroupChatTask {
  TRef<TIMPacket> Packet;
  TRef<TSvrNetIoHandler> IO;
};

/// Who sent a request: a user (its id) or a service device.
struct TGroupCaller {
  std::string User;
  bool Device = false;
};

class TIMGroupChatServer : public TIMAppServerBaseEx {
 public:
  /// Content of a validated client's packet at most (bytes).
  static constexpr int32_t kMaxContent = 0x80000;
  /// Answers above this many bytes go compressed.
  static constexpr int64_t kZipAbove = 1024;
  /// A reliable message's content is compressed from this size.
  static constexpr int64_t kMsgZipFrom = 4096;

  /// Joins the router at RouterHost:RouterPort (none for port 0) on AEventEngine (an engine of
  /// its own when nil); keeps groups under Folder + "data/groups/"; asks Binding for member
  /// details (nil: "GetGrpMembers" answers 500). Loads the groups on its queue.
  TIMGroupChatServer(const std::string& RouterHost, int32_t RouterPort, TSvrCompletionPortEngine* AEventEngine,
                     const std::string& Folder, const TTessaloyBinding* Binding);
  /// The group chat service of the process: [GroupChatServer] ip and port, the router of [router].
  explicit TIMGroupChatServer(const TServiceContext& Context);
  ~TIMGroupChatServer() override;

  /// Listens on [GroupChatServer] (or SetListen's address) and joins the router. Once.
  bool Start();
  /// The address Start listens on; port 0 picks a free one (ListenPort tells it).
  void SetListen(const std::string& IP, int32_t Port) {
    FBindIP = IP;
    FBindPort = Port;
  }
  /// Replaces the file writer (tests make a save fail). Before Start.
  void SetFileWriter(TGroupFileWriter Writer) { FWriter = std::move(Writer); }
  /// Returns once the queue ran everything posted before. Not from the queue worker.
  void Sync() { FWorkQueue->Sync(); }

  /// Queue worker, or after Sync while nothing else is posted.
  const TIMGroup* FindGroup(const std::string& ID) const;
  size_t GroupCount() const { return FGroups.size(); }
  const TStringList& GroupList() const { return FGrouplist; }
  std::string GroupFileName(const std::string& ID) const;
  std::string GroupIndexFileName() const;

  /// The commands of clients and of the router, run on the queue worker.
  using TPacketCommands = TCommands<TIMGroupChatServer, std::string, TGroupChatTask&>;
  static const TPacketCommands& Commands();

 protected:
  void OnSocketAccept(void* sender, int S, TNetSocketType stype, const std::string& Context) override;
  void DoRouterPacket(TIMPacket* packet) override;
  void DoTicketValidateResult(const TJson& Session, int32_t Result, int32_t UserId, const std::string& From) override;

 private:
  void OnHeadsCheck(TIMServerPacketIO* IO, TIMPacket* Packet);
  void Post(TIMPacket* Packet, TSvrNetIoHandler* IO);
  void OnWorkQueueEvent(TGroupChatMsg Msg, TGroupChatTask* Task);
  void LoadGroups();
  bool SaveGroup(const TIMGroup& Group);
  bool SaveIndex();
  TGroupCaller CallerOf(const TGroupChatTask& Task) const;
  /// The group of the request's "ID", or nil (then nothing is answered).
  TIMGroup* GroupOf(TIMPacket* Packet);
  /// Granted, or a service device; a refusal is logged.
  bool Allowed(const TGroupCaller& Caller, bool Granted, TIMPacket* Packet);
  /// Name, topic and notice within their bound; a refusal is logged.
  bool TextsWithinBound(const TGroupChatTask& Task, const TGroupCaller& Caller);

  // Answers and notices.
  void SendResponse(const TGroupChatTask& Task, TIMPacket* Answer, int32_t Value);
  void SendPreparedResponse(const TGroupChatTask& Task, TIMPacket* Answer);
  void Deliver(const TGroupChatTask& Task, TIMPacket* Answer);
  void Notify(const TStringList& Members, const std::string& Cmd, const TJson& Heads);
  void SendReliable(const TStringList& Receivers, TIMPacket* Request, const std::string& Sender, const std::string& MsgId);

  // The thirteen commands; Task is the request.
  void OnGroupCreate(TGroupChatTask& Task);
  void OnGroupAddMember(TGroupChatTask& Task);
  void OnGroupRmvMember(TGroupChatTask& Task);
  void OnGroupAddManager(TGroupChatTask& Task);
  void OnGroupRemoveManager(TGroupChatTask& Task);
  void OnGroupRemove(TGroupChatTask& Task);
  void OnGroupInfoChange(TGroupChatTask& Task);
  void OnGroupChatMessage(TGroupChatTask& Task);
  void OnGroupApplyNty(TGroupChatTask& Task);
  void OnGetGroupInfo(TGroupChatTask& Task);
  void OnGetGrpMembers(TGroupChatTask& Task);
  void OnUserGrpSearch(TGroupChatTask& Task);
  void OnUnknownCommand(TGroupChatTask& Task);

  std::vector<std::unique_ptr<TIMGroup>> FGroups;
  std::unordered_map<std::string, TIMGroup*> FGroupsHash;
  /// Owner to the number of groups it owns.
  std::unordered_map<std::string, size_t> FOwnedGroups;
  TLimitLog FLimitLog;
  TStringList FGrouplist;
  std::string FFolder;
  const TTessaloyBinding* FBinding;
  TGroupFileWriter FWriter;
  std::string FBindIP = ".";
  int32_t FBindPort = 9204;
  std::unique_ptr<TTaskQueue<TGroupChatMsg, TGroupChatTask>> FWorkQueue;
  /// Connection callbacks reach the service through it; made by Start.
  std::shared_ptr<TOwnerGate<TIMGroupChatServer>> FGate;
};
