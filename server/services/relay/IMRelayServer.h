#pragma once
// TRelayServer: connects two parties that cannot reach each other. On TCP it pairs two
// connections and copies bytes between them (one side binds with a ticket, or as one of the
// system's own servers, and gets a pairing id; the other connects with that id). On UDP it
// tells a sender its address and port, and forwards UDT datagrams to the address written in
// them, writing the sender's address in its place.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "config/ConfigKey.h"
#include "packet/CommandTable.h"
#include "relay/RelayConnection.h"
#include "service_base/IMAppServerBaseEx.h"
#include "sys/OwnerGate.h"

struct TServiceContext;

namespace RelayKeys {
/// 1: UDP forwarding may target 127.0.0.0/8 (single-host set-ups and tests).
inline constexpr TBoolKey ForwardLoopback{"relayserver", "ForwardLoopback", false};
}  // namespace RelayKeys

class TRelayServer : public TIMAppServerBaseEx {
 public:
  static constexpr int32_t kNewTimeOut = 10000;
  static constexpr int32_t kBoundTimeOut = 300000;
  static constexpr int32_t kMaxLine = 1024;

  /// Joins the router (port 0: not at all) under a new GUID; ServerBindKey is the key text of
  /// "serverbindlogin".
  TRelayServer(const std::string& RouterHost, int32_t RouterPort, TSvrCompletionPortEngine* AEventEngine,
               std::string ServerBindKey);
  /// The relay of the process: [relayserver] ip, tcpport, udpport and ForwardLoopback,
  /// keys.ini RelayServerBindKeyText.
  explicit TRelayServer(const TServiceContext& Context);
  ~TRelayServer() override;

  /// Run with SetListen's addresses. Once.
  bool Start();
  void SetListen(const std::string& IP, int32_t UdpPort, int32_t TcpPort) {
    FBindIP = IP;
    FUdpPort = UdpPort;
    FTcpPort = TcpPort;
  }
  void SetForwardLoopback(bool v) { FForwardLoopback = v; }
  /// Binds the UDP socket (all local addresses), listens on BindIp:TcpBindPort, then starts
  /// the UDP loop; false when either cannot be bound.
  bool Run(const std::string& BindIp, int32_t UdpBindPort, int32_t TcpBindPort, const std::string& Context);
  /// The bound UDP port; 0 before Run.
  int32_t UdpPort() const { return FBoundUdpPort; }
  /// UDP datagrams dropped for their target.
  uint64_t DroppedTargets() const { return FDropped.load(); }
  /// One datagram to the network-order Address and Port, at most 65536 bytes. Any thread.
  void SendUdp(uint32_t Address, uint16_t Port, const uint8_t* Data, size_t Len);
  /// Whether forwarding to the network-order Address is refused.
  static bool RefusedTarget(uint32_t Address, bool AllowLoopback);
  /// The "logincode" of a server bind on the connection Guid.
  static std::string ServerBindCode(const std::string& Guid, const std::string& KeyText);
  using TLineCommands = TCommands<TRelayServer, std::string, TRelayConnction*, const TJson&>;
  /// The commands of a relay line ("cmd").
  static const TLineCommands& Commands();
  /// The command of a relay line, one of Commands(), with the line's JSON object in Out; empty
  /// for anything else (which closes the connection).
  static std::string LineCommand(const std::string& Line, TJson& Out);
  /// Where a handled datagram goes: Len bytes of its buffer to the network-order Address and
  /// host-order Port; Len 0: nowhere.
  struct TUdpSend {
    uint32_t Address = 0;
    uint16_t Port = 0;
    size_t Len = 0;
  };
  /// Handles one datagram of N bytes from the network-order address and host-order port:
  /// a discovery is answered, a tag-1 UDT datagram forwarded (both rewritten in place), the
  /// rest dropped. Sends nothing itself. The UDP thread (tests call it with their own buffer).
  TUdpSend HandleUdpDatagram(uint8_t* Data, size_t N, uint32_t FromAddress, uint16_t FromPort);
  /// HandleUdpDatagram, then the one send.
  void OnUdpDatagram(uint8_t* Data, size_t N, uint32_t FromAddress, uint16_t FromPort);

 protected:
  void OnSocketAccept(void* sender, int S, TNetSocketType stype, const std::string& Context) override;
  void DoTicketValidateResult(const TJson& Session, int32_t Result, int32_t UserId, const std::string& From) override;

 private:
  void OnLine(TRelayConnction* IO, const std::string& Line);
  void OnBind(TRelayConnction* IO, const TJson& Line);
  void OnConnect(TRelayConnction* IO, const TJson& Line);
  void OnServerBind(TRelayConnction* IO, const TJson& Line);
  void OnServerBindLogin(TRelayConnction* IO, const TJson& Line);
  /// Waiting for a partner: the GUID line. Under the lock.
  void SetWaiting(TRelayConnction* IO);
  void OnRelayBuffer(TRelayConnction* IO, int32_t Count);
  void OnRelayUserTag(TRelayConnction* IO);
  void OnConnectionClose(TRelayConnction* IO);
  bool BindUdpSocket(int32_t Port);
  /// Receives up to a batch of datagrams at a time and sends what they yield in one call.
  void UdpReceiveLoop(std::stop_token Stop);
  void LogDropped();

  std::string FKeyText;
  std::string FBindIP = ".";
  int32_t FUdpPort = 9200, FTcpPort = 9200;
  std::atomic<bool> FForwardLoopback{false};
  int FUDPSocket = -1;
  int32_t FBoundUdpPort = 0;
  std::atomic<uint64_t> FDropped{0};
  uint64_t FDroppedLogged = 0;
  int64_t FDropLogTick = 0;
  std::shared_ptr<TOwnerGate<TRelayServer>> FGate;
  std::jthread FUdpThread;
};
