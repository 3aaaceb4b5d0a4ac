#pragma once
// TIMAppServerBaseEx: an application server that also listens for clients, keeps their
// connections in a map and checks the ticket carried by a client's first packet.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/ClientDeadlines.h"
#include "net/NetConsts.h"
#include "net/SvrNetAcceptor.h"
#include "service_base/IMAppServerBase.h"
#include "sys/RefCounted.h"

class TSvrNetIoHandler;
class TIMServerPacketIO;

class TIMAppServerBaseEx : public TIMAppServerBase {
 public:
  static constexpr int32_t kTicketCheckTimeOut = 10000;
  static constexpr int32_t kValidatedTimeOut = 600000;
  static constexpr int32_t kValidatedMaxContentLength = 4 * 1024 * 1024;

  /// Joins the router (as ADeviceName, a new GUID text when empty) only when RouterPort is not 0.
  TIMAppServerBaseEx(const std::string& RouterHost, int32_t RouterPort, const TStringList& Groups, const std::string& Context,
                     const std::string& ADeviceName, TSvrCompletionPortEngine* AEventEngine);
  /// Stops listening, stops the router device and releases every connection.
  ~TIMAppServerBaseEx() override;

  /// Starts the router device; listens on BindIP:Port when BindIP is not empty; then AfterRun.
  /// Returns the listener's result (True without one). Once.
  bool Run(const std::string& BindIP, int32_t Port, const std::string& Context);
  /// The port listened on (after binding port 0); 0 when not listening.
  int32_t ListenPort() const { return FAcceptor.Port(); }

  /// Keeps IO in the map until RemoveConnection and holds it to the client deadlines; every
  /// accepted client connection comes through here. Any thread.
  void AddConnection(TSvrNetIoHandler* IO);
  void RemoveConnection(const std::string& GUID);
  TRef<TSvrNetIoHandler> UseConnection(const std::string& GUID);
  void Lock() { FLock.lock(); }
  void Unlock() { FLock.unlock(); }
  /// Under Lock.
  const std::vector<TRef<TSvrNetIoHandler>>& ConnectionList() const { return FConnectionList; }
  const std::string& Context() const { return FContext; }

  /// The standard heads hook of a client connection: the ticket check while the connection
  /// is not validated, else the content is read. Worker of the connection's engine.
  void StdIOHeadsCheck(TIMServerPacketIO* IO, TIMPacket* packet);
  /// Starts the check of the ticket in packet's heads; the read waits. Worker.
  void StdIOTicketCheck(TIMPacket* packet);
  /// The same for any connection, the ticket in Heads (a relay line). Worker.
  void StdIOTicketCheck(TSvrNetIoHandler* IO, const TJson& Heads);
  /// The connection whose pending check Session answers, when From is the router name it was
  /// sent to; the check is no longer pending. Nil for a late, duplicate or foreign answer. Any thread.
  TRef<TSvrNetIoHandler> TakeTicketCheck(const TJson& Session, const std::string& From);
  /// Acts on the answer when the check of Session's connection is pending and From is the
  /// router name it was sent to. Any thread.
  void StdIOTicketCheckResult(const TJson& Session, int32_t Result, int32_t UserId, const std::string& From);
  /// The user id a passed ticket check stored on IO's session; -1 before. Any thread.
  static int32_t ValidatedUserId(TSvrNetIoHandler* IO);

  /// The deadlines of connections added from now on; [Network] ClientCheckDeadline and
  /// ClientPacketDeadline until set.
  void SetClientDeadlines(const TClientDeadlines& D) {
    FDeadlinesCheck = D.CheckMs;
    FDeadlinesPacket = D.PacketMs;
  }
  /// Idle time-out of a connection while its check is pending (ms).
  void SetTicketCheckTimeOut(int32_t ms) { FTicketCheckTimeOut = ms; }
  /// Content bound after a passed check; 0 leaves the connection's bound as it is (uploads).
  void SetValidatedMaxContentLength(int32_t n) { FValidatedMaxContentLength = n; }

 protected:
  /// Stops listening and the router device; a derived destructor calls it first.
  void StopServer();
  /// Closes every connection of the map and lets go of them. A derived class whose connections
  /// run on engines of its own calls it before those engines go. Any thread.
  void CloseConnections();
  virtual void OnSocketAccept(void* sender, int S, TNetSocketType stype, const std::string& Context) {}
  virtual void AfterRun() {}
  TSvrCompletionPortEngine* FEventEngine;

 private:
  /// On the connection's worker.
  static void FinishCheck(TRef<TSvrNetIoHandler> IO, int32_t Result, int32_t UserId, int32_t MaxContent);

  /// The connections, held by the list; the map finds them by GUID.
  std::unordered_map<std::string, TSvrNetIoHandler*> FConnectionMap;
  std::vector<TRef<TSvrNetIoHandler>> FConnectionList;
  std::recursive_mutex FLock;
  std::string FContext;
  /// Connection GUID to the promulgator its pending check was sent to.
  std::unordered_map<std::string, std::string> FPendingChecks;
  std::atomic<int32_t> FTicketCheckTimeOut{kTicketCheckTimeOut};
  std::atomic<int32_t> FValidatedMaxContentLength{kValidatedMaxContentLength};
  std::atomic<int32_t> FDeadlinesCheck, FDeadlinesPacket;
  TSvrNetAcceptor FAcceptor;
};
