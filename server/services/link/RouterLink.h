#pragma once
// TRouterLink: the outgoing end of a trusted binary link from one server to another: the
// router link of a device or an agent, the presence link of a main server. It connects and
// reconnects for ever, answers the key query, keeps the link alive, sends the key reply
// again after a refused login and holds the current connection. What goes over the link
// once logged in belongs to the class built on it, through the hooks below.
//
// Links between servers carry whole resends (a router init, a presence init of every user)
// at once, so their send queue has no bound (UnboundServerLink).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "net/SvrNetConnector.h"
#include "packet/CommandTable.h"
#include "packet/IMBinaryPacketIO.h"
#include "records/IMRouterProtocol.h"
#include "sys/OwnerGate.h"
#include "sys/RefCounted.h"

class TSvrCompletionPortEngine;

/// How one kind of link behaves; fixed for the link's life.
struct TRouterLinkSetup {
  /// The class name in the link's own log lines.
  const char* LogName;
  /// The keys.ini key of the text the key ticket is made with.
  const char* KeyName;
  /// ms between two keep-alives.
  int32_t KeepAliveTime;
  /// Keep-alive starts at the accepted login; otherwise once the key query is answered.
  bool KeepAliveFromLogin = false;
  /// The next read starts before a packet is dispatched (handlers may then overlap).
  bool ReadAhead = false;
  /// A refused login closes the link (it reconnects); otherwise the key reply goes again at
  /// the next keep-alive tick.
  bool CloseOnRefusedLogin = false;
  /// ms a closed connection stays alive before it is freed; 0: freed with its last reference.
  int32_t DelayFreeTime = 0;
};

/// The steps of a link the class built on it may log or track.
enum class TRouterLinkEvent {
  Connected,     // the connection is current and reading
  KeyAnswered,   // the key reply went out
  LoginRefused,  // the peer refused the key reply
  KeyRefused,    // the peer closed the connection after the key reply, without a login result
  Relogin,       // the key reply went out again at a keep-alive tick
  Closed,        // the connection closed and is no longer current
  Freed,         // the connection was freed; connecting again
};

/// Why the peer last turned the link down; None once a login is accepted.
enum class TRouterLinkRefusal {
  None,
  Key,    // closed after the key reply: the peer holds another key text (keys.ini)
  Login,  // the login result said no (the name is taken, or not valid there)
};

class TRouterLink {
 public:
  static constexpr int32_t kRetryTime = 1000;

  TRouterLink(const TRouterLink&) = delete;
  TRouterLink& operator=(const TRouterLink&) = delete;

  // Properties: set before the link starts.
  const std::string& RouterHost() const { return FHost; }
  void SetRouterHost(const std::string& v) { FHost = v; }
  int32_t RouterPort() const { return FPort; }
  void SetRouterPort(int32_t v) { FPort = v; }
  /// Names the link's connections in the log.
  const std::string& LinkContext() const { return FContext; }
  void SetContext(const std::string& v) { FContext = v; }
  /// A link that hears nothing from its peer for this many ms (keep-alive answers included)
  /// is closed and connects again; 0: it waits for the socket to fail (a silent peer whose
  /// host is cut off then takes as long as TCP's retransmissions to notice).
  int32_t SilenceTimeOut() const { return FSilenceTimeOut.load(); }
  void SetSilenceTimeOut(int32_t Ms) { FSilenceTimeOut.store(Ms); }

  /// The current connection with a reference taken, or nil. Any thread.
  TRef<TIMBinaryPacketIO> CurrentConnection() const;
  /// 1 when logged in and ready: reset to 0 on each connect, lowered when the link closes.
  /// Any thread.
  int32_t ActiveRefCount() const { return FActiveRefCount.load(); }
  bool IsReady() const { return ActiveRefCount() == 1; }
  /// Why the peer turned the last try down (None after an accepted login). Any thread.
  TRouterLinkRefusal Refusal() const { return FRefusal.load(); }

  /// The link's own commands, the key query and the login result; every other frame goes to
  /// OnLinkPacket.
  using TLinkCommands = TCommands<TRouterLink, int32_t, TIMBinaryPacketIO*, TIMBinaryPacket*>;
  static const TLinkCommands& LinkCommands();

 protected:
  TRouterLink(TSvrCompletionPortEngine& Engine, const TRouterLinkSetup& Setup);
  /// StopLink, when the class built on it has not called it.
  virtual ~TRouterLink();

  /// Starts connecting to RouterHost:RouterPort. Once.
  void StartLink();
  /// No hook runs once this returns; stops connecting and closes the link. The class built on
  /// it calls this first in its destructor. Idempotent; not from a callback of the link.
  void StopLink();
  /// The link is ready: the active count goes from 0 to 1. Any thread.
  void MarkActive();
  /// The current connection when ready, else nil. Any thread.
  TRef<TIMBinaryPacketIO> ReadyConnection() const;
  TSvrCompletionPortEngine& LinkEngine() const { return FEngine; }

  // Hooks, run on a worker of the link's engine (OnLinkEvent Freed on the thread that drops the
  // last reference, Relogin on the watcher's), never after StopLink.
  /// Fills the client type, the name and the groups of the key reply (the ticket is set);
  /// Relogin: the reply sent again after a refused login.
  virtual void FillKeyReply(TCMDS2SKeyQueryReply& Reply, bool Relogin) = 0;
  /// The peer accepted the login.
  virtual void OnLoggedIn(TIMBinaryPacketIO* IO, const TCMDS2SLoginResult& Result) = 0;
  virtual void OnLinkEvent(TRouterLinkEvent, TIMBinaryPacketIO*) {}
  /// A frame of a command that is not the link's own; ignored unless the class built on it
  /// answers it.
  virtual void OnLinkPacket(TIMBinaryPacketIO*, TIMBinaryPacket*) {}

 private:
  using TGate = TOwnerGate<TRouterLink>;
  void Connect();
  void OnConnected(int S, const std::string& SocketContext);
  void OnPacket(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet);
  void OnKeyQuery(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet);
  void OnLoginResult(TIMBinaryPacketIO* IO, TIMBinaryPacket* Packet);
  void OnClose(TIMBinaryPacketIO* IO);
  void OnFree(TIMBinaryPacketIO* IO);
  void OnKeepAlive(TIMBinaryPacketIO* IO);
  void SendKeyReply(TIMBinaryPacketIO* IO, bool Relogin);

  const TRouterLinkSetup FSetup;
  TSvrCompletionPortEngine& FEngine;
  std::string FHost;
  int32_t FPort = 0;
  std::string FContext;
  std::atomic<int32_t> FActiveRefCount{0};
  std::atomic<int32_t> FSilenceTimeOut{0};
  std::atomic<int64_t> FLastHeardMs{0};
  std::atomic<int32_t> FReloginRefCount{0};
  std::atomic<TRouterLinkRefusal> FRefusal{TRouterLinkRefusal::None};
  /// The key reply went out on the current connection and no login result came yet.
  std::atomic<bool> FAwaitingResult{false};
  mutable std::mutex FLock;  // FLoginKey, FConnection
  std::string FLoginKey;
  TRef<TIMBinaryPacketIO> FConnection;
  std::shared_ptr<TGate> FGate;
  TSvrNetConnector FConnector;
};
