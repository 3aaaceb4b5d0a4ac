#pragma once
// TNetConnector: opens TCP connections asynchronously, each within a deadline, and posts the
// result (message 9817, a socket or -1) to a mailbox; UDT connections likewise (9818).
#include <atomic>
#include <cstdint>
#include <string>

#include "console/net/NetMessage.h"

namespace corlane {

class TCompletionPortEngine;
class TNetMessageEngine;
class TNetUDTEngine;
class TNetUDTSocket;

/// Message 9817: a connected socket (or -1), the host and port asked for and the caller's tag.
/// Undelivered, it closes the socket.
class TNetTcpConnectMessage : public TNetMessage {
 public:
  TNetTcpConnectMessage(int S, std::string AHost, int APort, int ATag) : s(S), Host(std::move(AHost)), Port(APort), Tag(ATag) {}
  ~TNetTcpConnectMessage() override;
  void Discard() override;
  /// The socket for the receiver, who owns it from now on (-1 for a failure).
  int TakeSocket();

  int s;
  std::string Host;
  int Port;
  int Tag;
  bool isAccept = false;
};

/// Message 9818: an established UDT connection (one reference), or nil. Undelivered, it closes
/// and releases the connection.
class TNetUdtConnectMessage : public TNetMessage {
 public:
  explicit TNetUdtConnectMessage(TNetUDTSocket* S) : s(S) {}
  ~TNetUdtConnectMessage() override;
  void Discard() override;
  /// The connection for the receiver, who owns its reference from now on (nil for a failure).
  TNetUDTSocket* TakeSocket();

  TNetUDTSocket* s;
  bool isAccept = false;
};

class TNetConnector {
 public:
  TNetConnector(TCompletionPortEngine& AEngine, TNetMessageEngine& AMessageEngine, int32_t ConnectTimeOut);
  TNetConnector(const TNetConnector&) = delete;
  TNetConnector& operator=(const TNetConnector&) = delete;

  /// Connects to host:port within the connect time-out and posts 9817 to BoxID. A host of the
  /// form "service@domain" runs a domain connector (on the main thread). Any thread.
  void TcpConnect(const std::string& host, int port, const std::string& BoxID, int Tag);
  /// Opens a UDT connection to the engine ARemoteEngineID at ARemoteIP:ARemotePort (through the
  /// relay AProxyIP:AProxyPort when AUserProxy) within 21000 ms and posts 9818 to ABoxID. Any thread.
  void UdtConnect(const std::string& ABoxID, uint32_t ARemoteEngineID, const std::string& ARemoteIP, uint16_t ARemotePort,
                  bool AUserProxy, const std::string& AProxyIP, uint16_t AProxyPort);
  void SetUDTEngine(TNetUDTEngine* AEngine) { FUDTEngine = AEngine; }
  /// Connections made so far. Any thread.
  uint64_t ConnectCount() const { return FConnects.load(); }

 private:
  friend struct TNetTcpConnectJob;
  TCompletionPortEngine& FEngine;
  TNetMessageEngine& FMessageEngine;
  int32_t FConnectTimeOut;
  TNetUDTEngine* FUDTEngine = nullptr;
  std::atomic<uint64_t> FConnects{0};
};

}  // namespace corlane
