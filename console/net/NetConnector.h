#pragma once
// TNetConnector: opens TCP connections asynchronously, each within a deadline, and posts the
// result (message 9817, a socket or -1) to a mailbox. The UDT transport adds UdtConnect.
#include <atomic>
#include <cstdint>
#include <string>

#include "console/net/NetMessage.h"

class TCompletionPortEngine;
class TNetMessageEngine;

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

class TNetConnector {
 public:
  TNetConnector(TCompletionPortEngine& AEngine, TNetMessageEngine& AMessageEngine, int32_t ConnectTimeOut);
  TNetConnector(const TNetConnector&) = delete;
  TNetConnector& operator=(const TNetConnector&) = delete;

  /// Connects to host:port within the connect time-out and posts 9817 to BoxID. A host of the
  /// form "service@domain" (a domain connector) answers -1 in this build. Any thread.
  void TcpConnect(const std::string& host, int port, const std::string& BoxID, int Tag);
  /// Connections made so far. Any thread.
  uint64_t ConnectCount() const { return FConnects.load(); }

 private:
  friend struct TNetTcpConnectJob;
  TCompletionPortEngine& FEngine;
  TNetMessageEngine& FMessageEngine;
  int32_t FConnectTimeOut;
  std::atomic<uint64_t> FConnects{0};
};
