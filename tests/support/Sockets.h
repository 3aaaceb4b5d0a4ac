#pragma once
// Blocking loopback sockets for tests: pairs, connecting, listening, whole sends and reads.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

/// A connected pair over 127.0.0.1: first the accepted end (for the object under test),
/// second the connecting end (for the test), with TCP_NODELAY.
std::pair<int, int> TcpPair();
/// Count such pairs through one listener.
std::vector<std::pair<int, int>> TcpPairs(int Count);

/// A socket connected to Host:Port with TCP_NODELAY, or -1.
int ConnectTcp(int Port, const char* Host = "127.0.0.1");

/// Sends all of Bytes (stops at an error); false when not all went out.
bool SendAll(int Fd, const std::string& Bytes);
/// Up to N bytes: fewer when the peer closes or Ms pass without data.
std::string ReadExactly(int Fd, size_t N, int Ms = 10000);
/// True when the peer shut the connection down (end of stream or reset) within Ms; data
/// before it is skipped.
bool PeerClosed(int Fd, int Ms = 10000);
/// True when the peer closed within Ms without sending any byte first.
bool ClosedWithoutData(int Fd, int Ms = 10000);

/// A blocking listener on 127.0.0.1 and a free port.
class TTcpListener {
 public:
  TTcpListener();
  ~TTcpListener();
  TTcpListener(const TTcpListener&) = delete;
  TTcpListener& operator=(const TTcpListener&) = delete;
  int Port() const { return FPort; }
  /// The next connection, or -1 after Ms.
  int Accept(int Ms = 10000);

 private:
  int FFd = -1;
  int FPort = 0;
};

/// A port on 127.0.0.1 held by a bound socket that does not listen yet: connects to it are
/// refused, and nothing else can take the port, until Listen.
class TBoundTcpPort {
 public:
  TBoundTcpPort();
  ~TBoundTcpPort();
  TBoundTcpPort(const TBoundTcpPort&) = delete;
  TBoundTcpPort& operator=(const TBoundTcpPort&) = delete;
  int Port() const { return FPort; }
  /// Starts listening: connects are queued from now on.
  void Listen();
  /// The next connection, or -1 after Ms.
  int Accept(int Ms = 10000);

 private:
  int FFd = -1;
  int FPort = 0;
};
