#pragma once
// TNetIOWatch: closes connections idle for their TimeOut, and lets go of closing ones, on a
// periodic tick of the engine. Holds one reference of each watched connection.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace corlane {

class TCompletionPortEngine;
class TNetIOHandler;
class TNetTimer;

class TNetIOWatch {
 public:
  /// Ticks every Interval ms (timer tag "NetIoWatch"). Any thread.
  TNetIOWatch(TCompletionPortEngine& AEngine, int32_t Interval);
  TNetIOWatch(const TNetIOWatch&) = delete;
  TNetIOWatch& operator=(const TNetIOWatch&) = delete;
  /// Stop.
  ~TNetIOWatch();

  /// Stops the tick, closes and releases every connection still watched; later connections
  /// are not watched. Not from a tick.
  void Stop();
  /// Watches Con once, taking a reference. Any thread.
  void AddWatch(TNetIOHandler* Con);
  /// Connections watched. Any thread.
  size_t Count() const;
  /// One pass (the tick's step). Any thread.
  void Check();

 private:
  mutable std::mutex FLock;
  std::vector<TNetIOHandler*> FConnections;
  bool FStopped = false;
  std::unique_ptr<TNetTimer> FTimer;
};

}  // namespace corlane
