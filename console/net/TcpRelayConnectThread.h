#pragma once
// TTcpRelayConnectThread: a connection through the relay's line protocol: connect, send
// {"cmd":"connect","ticket":...} and a line end, and take the socket once the relay answers
// one byte; the socket (Tag 1) goes to a mailbox as message 9817. Any failure posts nothing.
#include <string>

namespace corlane {

class TTcpRelayConnectThread {
 public:
  TTcpRelayConnectThread(const std::string& ASession, const std::string& AHost, int APort, const std::string& ATicket);
  /// Runs on the network engine's workers within 10000 ms. Any thread.
  void Work();

  std::string Session;
  std::string Host;
  int Port;
  std::string Ticket;
};

}  // namespace corlane
