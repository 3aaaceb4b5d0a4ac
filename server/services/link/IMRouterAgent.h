#pragma once
// TIMRouterAgent: the router link of a main IM server (or of a router towards its super
// router). Registers the users logged in there (bodies) and the groups they joined, and
// receives the messages addressed to them. Reconnects for ever and sends everything it
// still holds again in the router init after each login.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "base/TextUtils.h"
#include "link/RouterBodys.h"
#include "link/RouterLink.h"
#include "link/RouterMessage.h"
#include "packet/IMBinaryPacketIO.h"
#include "sys/RefCounted.h"

class TSvrCompletionPortEngine;
class TIMRouterAgent;

using TOnAgentBodyOverdue = std::function<void(TIMRouterAgent* sender, const TStringArray& OverdueBodys)>;
using TOnAgentBodyRegister =
    std::function<void(TIMRouterAgent* sender, const std::string& Name, const std::string& Guid, bool Ok, int32_t Wait)>;
using TOnAgentBodyForceOffLine = std::function<void(TIMRouterAgent* sender, const std::string& body, const std::string& ip)>;

class TIMRouterAgent : public TRouterLink {
 public:
  static constexpr int32_t kKeepAliveTime = 3000;
  static constexpr int32_t kDelayFreeTime = 3000;

  explicit TIMRouterAgent(TSvrCompletionPortEngine& ANetEventEngine);
  /// Stops connecting and closes the link. Not from a callback of the link.
  ~TIMRouterAgent() override;

  /// Starts connecting to RouterHost:RouterPort. Once.
  void Run();
  /// Logged in and the router init answered. Any thread.
  bool Active() const { return IsReady(); }

  /// When active, asks the router for Name (the body is kept once the router says ok). Any thread.
  void RegisterBody(const std::string& Name, const std::string& Guid, const std::string& ip, const std::string& version);
  /// Forgets Name; tells the router when active. Any thread.
  void UnRegisterBody(const std::string& Name);
  void RegisterGroup(const std::string& GroupName);
  void UnRegisterGroup(const std::string& GroupName);
  /// One router message from From; false, logged, when not active. Any thread.
  bool SendMessage(TSharedMemory* Data, const std::string& From, const TStringArray& ToBodys, const TStringArray& ToGroups,
                   int32_t Flag, int32_t MessageType);
  /// The link with a reference taken when active, else nil. Any thread.
  TRef<TIMBinaryPacketIO> UseConnection();

  // Properties: set before Run.
  const std::string& AgentName() const { return FAgentName; }
  void SetAgentName(const std::string& v) { FAgentName = v; }
  /// Any thread.
  std::string RegisterAgentName() const;
  /// Names of the bodies and groups held now. Any thread.
  TStringArray BodyNames() const;
  TStringArray GroupNames() const;

  // Events: set before Run; raised on a worker of the link's engine.
  TOnAgentBodyOverdue OnAgentBodyOverdue;
  TOnAgentBodyRegister OnAgentBodyRegister;
  TOnAgentBodyForceOffLine OnAgentBodyForceOffLine;
  TOnRouterMessage OnPacket;

  /// The router's frames beside the link's own; others are ignored.
  using TAgentCommands = TCommands<TIMRouterAgent, int32_t, TSvrNetIoHandler*, TIMBinaryPacket*>;
  static const TAgentCommands& Commands();

 protected:
  void FillKeyReply(TCMDS2SKeyQueryReply& Reply, bool Relogin) override;
  void OnLoggedIn(TIMBinaryPacketIO* IO, const TCMDS2SLoginResult& Result) override;
  void OnLinkEvent(TRouterLinkEvent Event, TIMBinaryPacketIO* IO) override;
  void OnLinkPacket(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet) override;

 private:
  void OnRouterInitReply(TSvrNetIoHandler* Sender, TIMBinaryPacket* Packet);
  void OnBodyRegisterReply(TSvrNetIoHandler* Sender, TIMBinaryPacket* Packet);
  void OnBodyForceOffLine(TSvrNetIoHandler* Sender, TIMBinaryPacket* Packet);
  void OnRouterMessage(TSvrNetIoHandler* Sender, TIMBinaryPacket* Packet);

  std::string FAgentName;
  std::string FRegisterAgentName;
  TBodys FBodys;
  TStringList FGroups;
  /// Guards FBodys, FGroups, the activation and FRegisterAgentName.
  mutable std::recursive_mutex Flock;
};
