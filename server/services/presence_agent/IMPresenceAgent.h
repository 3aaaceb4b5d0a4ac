#pragma once
// TIMPresenceAgent: the main server's side of the presence link. Keeps its own copy of its
// users' presences and presence groups, sends each change to the presence server, and after
// every (re)login sends the whole copy again: presences (1025), then every user's groups (1028).
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/TextUtils.h"
#include "base/TimeUtilsEx.h"
#include "link/RouterCommands.h"
#include "link/RouterLink.h"
#include "sys/RefCounted.h"
#include "sys/TaskQueue.h"

class TSvrCompletionPortEngine;
class TSharedMemory;
class TIMBinaryPacketIO;

class TIMPresenceAgent : public TRouterLink {
 public:
  // Presence link commands; the handshake is the router link's.
  static constexpr int32_t CMDKeepAlive = RouterCmd::CMDKeepAlive;
  static constexpr int32_t CMDS2SKeyQuery = RouterCmd::CMDS2SKeyQuery;
  static constexpr int32_t CMDS2SLoginResult = RouterCmd::CMDS2SLoginResult;
  static constexpr int32_t CMDKeepAliveReply = RouterCmd::CMDKeepAliveReply;
  static constexpr int32_t CMDS2SKeyQueryReply = RouterCmd::CMDS2SKeyQueryReply;
  static constexpr int32_t CMDPresenceInit = 1025;
  static constexpr int32_t CMDPresenceUpdate = 1026;
  static constexpr int32_t CMDPresenceRemove = 1027;
  static constexpr int32_t CMDPresenceGroupUpdate = 1028;
  static constexpr int32_t CMDPresenceInitReply = 66560;

  static constexpr int32_t kKeepAliveMs = 2000;
  /// Presence groups kept per user; names past it are ignored.
  static constexpr size_t kMaxGroups = 1000;

  /// Uses the given engine (the main server's). Any thread.
  explicit TIMPresenceAgent(TSvrCompletionPortEngine& AEventEngine);
  /// Stops connecting, closes the link and the queue. Not from the agent's own threads.
  ~TIMPresenceAgent() override;

  /// Set before Run.
  std::string PresenceServerHost;
  int32_t PresenceServerPort = 0;
  std::string DeviceName;
  std::string Context = "状态代理Client";

  /// Starts connecting (nothing for port 0). Once, from the owner.
  void Run();
  /// Stores the presence stream of name (copied) and sends it when the link is up. Any thread.
  void Presence(const std::string& name, const std::string& Device, const TSharedMemory& Presence);
  /// Forgets name's presence and groups; tells the server when a presence was stored. Any thread.
  void Remove(const std::string& name);
  /// Replaces name's presence groups (at most kMaxGroups, duplicates dropped). Any thread.
  void GroupUpdate(const std::string& name, const TStringList& Groups);
  /// The presence server's clock: local now minus the difference learnt at login. Any thread.
  TDateTime GetServerTime() const;
  /// The link is logged in and the full copy has been sent. Any thread.
  bool CanIO() const { return FCanIO.load(); }
  /// Returns once the queue worker has run everything posted before. Not from the queue worker.
  void Sync();

 protected:
  void FillKeyReply(TCMDS2SKeyQueryReply& Reply, bool Relogin) override;
  void OnLoggedIn(TIMBinaryPacketIO* IO, const TCMDS2SLoginResult& Result) override;
  void OnLinkEvent(TRouterLinkEvent Event, TIMBinaryPacketIO* IO) override;

 private:
  struct TEntry {
    std::string Presence;  // the last stream; empty when none was stored
    std::string Device;
    TDateTime Time = 0;
    TStringList Groups;
  };
  /// One queue item; what it carries depends on the message.
  struct TTask {
    std::string Name, Device, Presence;
    TStringList Groups;
    TRef<TIMBinaryPacketIO> IO;
  };
  enum class TMsg { LinkClosed = 2, LoggedIn = 3, Update = 4, Remove = 5, Groups = 6 };

  void Post(TMsg Msg, std::unique_ptr<TTask> Task);
  void OnPresenceMapChangeEvent(TMsg Msg, TTask* Task);
  void DoPresenceInit(TIMBinaryPacketIO* IO);
  void DoGroupsInit(TIMBinaryPacketIO* IO);
  void DoPresenceUpdate(TTask& Task);
  void DoPresenceRemove(TTask& Task);
  void DoGroupUpdate(TTask& Task);
  /// The open link while FCanIO, else nil (logged with Why). Queue worker.
  TRef<TIMBinaryPacketIO> SendableLink(const char* Why);

  /// User name to what is stored for it. Queue worker only.
  std::map<std::string, TEntry> FPresenceMap;
  std::unique_ptr<TTaskQueue<TMsg, TTask>> FPresenceMapUpdateQueue;
  std::atomic<bool> FCanIO{false};
  std::atomic<double> FDateTimeDiff{0};
};
