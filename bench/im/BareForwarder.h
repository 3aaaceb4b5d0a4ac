#pragma once
// TBareForwarder: the floor the load bench measures the main servers against. It frames the
// same text packets, greets like a main server, answers "LOGIN" and "REG" without any check and
// forwards "MSG" to the connection of the one receiver named in "Bodys" (wrapped with "From", as a
// main server does); "HEAT" gets "HEATRSP". No router, no login service, no maps of its own
// beyond the user to connection table: only the framing and the forwarding the servers cannot
// avoid. Threads threads, each with its own epoll and listener (as K main servers each have their
// engine and listener); a delivery to a connection of another thread is written from the sender's
// thread under the receiver's lock.
#include <memory>
#include <vector>

class TBareForwarder {
 public:
  /// Listens on Threads free loopback ports, one per thread, and starts the threads.
  explicit TBareForwarder(int Threads);
  ~TBareForwarder();
  TBareForwarder(const TBareForwarder&) = delete;
  TBareForwarder& operator=(const TBareForwarder&) = delete;

  /// The ports listened on, one per thread.
  std::vector<int> Ports() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};
