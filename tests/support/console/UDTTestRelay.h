#pragma once
// A relay for UDT tests and benchmarks: forwards tag-1 datagrams with the tag-1 -> 2 rewrite,
// losing, reordering and duplicating them per direction from a seeded random source.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

struct TUDTRelayFaults {
  double Loss = 0;       // share of datagrams dropped
  double Reorder = 0;    // share held back behind the next one of their direction
  double Duplicate = 0;  // share sent twice
  uint32_t Seed = 1;
};

struct TUDTRelayStats {
  uint64_t Forwarded = 0;
  uint64_t Lost = 0;
  uint64_t Reordered = 0;
  uint64_t Duplicated = 0;
  uint64_t Refused = 0;  // not a tag-1 protocol datagram
};

class TUDTTestRelay {
 public:
  /// Listens on 127.0.0.1 (Port 0: a free one) on a thread of its own.
  explicit TUDTTestRelay(TUDTRelayFaults Faults = {}, uint16_t Port = 0);
  ~TUDTTestRelay();
  TUDTTestRelay(const TUDTTestRelay&) = delete;
  TUDTTestRelay& operator=(const TUDTTestRelay&) = delete;

  uint16_t Port() const { return FPort; }
  TUDTRelayStats Stats();

 private:
  struct TDirection;
  void Run();

  int FFd = -1;
  uint16_t FPort = 0;
  TUDTRelayFaults FFaults;
  std::mutex FLock;
  TUDTRelayStats FStats;
  std::atomic<bool> FStop{false};
  std::thread FThread;
};
