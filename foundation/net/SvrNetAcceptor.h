#pragma once
// TSvrNetAcceptor: listens on one address and port and hands every accepted socket
// to its owner's event on its own accept thread.
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "net/NetConsts.h"

class TSvrNetAcceptor {
 public:
  /// The system's maximum backlog, so that a burst of connects is queued, not dropped.
  static constexpr int kBacklog = SOMAXCONN;

  TSvrNetAcceptor() = default;
  TSvrNetAcceptor(const TSvrNetAcceptor&) = delete;
  TSvrNetAcceptor& operator=(const TSvrNetAcceptor&) = delete;
  ~TSvrNetAcceptor() { Stop(); }

  /// Listens on BindIP ("." or empty: all addresses) and BindPort and starts the
  /// accept thread; False when the port cannot be bound. Not from the accept thread.
  bool Run(const std::string& BindIP, int BindPort, TOnSocketAccept OnSocket, const std::string& Context = {});
  /// Wakes the accept with shutdown and ends the accept thread (joined unless called on it). Any thread.
  void Stop();
  /// SO_REUSEPORT on the next Run's listener: listeners of one user on the same port share it and
  /// the kernel spreads new connections over them. Off by default, so a taken port fails to bind.
  void SetReusePort(bool On) { FReusePort = On; }
  /// The port listened on (useful after binding port 0); 0 when not listening.
  int Port() const { return FPort; }
  bool Running() const { return FState != nullptr; }

 private:
  struct TState;
  static void AcceptLoop(std::shared_ptr<TState> st, TSvrNetAcceptor* self);
  std::shared_ptr<TState> FState;
  std::thread FThread;
  int FPort = 0;
  bool FReusePort = false;
};
