/*
 * One background thread reads datagrams from a loopback UDP socket, has each rewritten and its
 * destination named by UdtRewriteForward, then loses, holds back, sends or doubles it. Held
 * datagrams and random generators are kept per destination and touched by that thread alone. The
 * counters are shared with callers under FLock, and FStop ends the loop.
 */
#include "UDTTestRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <random>
#include <vector>

#include "udt/NetUDTHeads.h"

struct TUDTTestRelay::TDirection {
  explicit TDirection(uint32_t Seed) : Random(Seed) {}
  std::mt19937 Random;
  // At most one datagram waits here; while it does, later ones of the direction are not held.
  std::optional<std::vector<uint8_t>> Held;
};

TUDTTestRelay::TUDTTestRelay(TUDTRelayFaults Faults, uint16_t Port) : FFaults(Faults) {
  FFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int size = 1 << 20;
  ::setsockopt(FFd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  ::setsockopt(FFd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(Port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &len);
  FPort = ntohs(a.sin_port);
  // Started last, since Run uses the socket at once.
  FThread = std::thread([this] { Run(); });
}

TUDTTestRelay::~TUDTTestRelay() {
  // Run sees the flag after at most one 5 ms poll plus the work in hand; the socket must stay open
  // until the join.
  FStop = true;
  FThread.join();
  ::close(FFd);
}

TUDTRelayStats TUDTTestRelay::Stats() {
  std::lock_guard g(FLock);
  return FStats;
}

void TUDTTestRelay::Run() {
  std::map<uint64_t, TDirection> directions;
  std::vector<uint8_t> buf(65536);
  std::uniform_real_distribution<double> chance(0, 1);
  while (!FStop) {
    pollfd p{FFd, POLLIN, 0};
    if (::poll(&p, 1, 5) <= 0) {
      // Quiet: what was held back goes now.
      for (auto& [key, d] : directions) {
        if (!d.Held) continue;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        // Undoes the key built below: the address above bit 16 is still in network order, the port
        // in the low 16 bits is in host order.
        to.sin_addr.s_addr = static_cast<uint32_t>(key >> 16);
        to.sin_port = htons(static_cast<uint16_t>(key));
        ::sendto(FFd, d.Held->data(), d.Held->size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        d.Held.reset();
      }
      continue;
    }
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n = ::recvfrom(FFd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n <= 0) continue;
    uint32_t target = 0;
    uint16_t targetPort = 0;
    if (!UdtRewriteForward(buf.data(), static_cast<size_t>(n), from.sin_addr.s_addr, ntohs(from.sin_port), target, targetPort)) {
      std::lock_guard g(FLock);
      ++FStats.Refused;
      continue;
    }
    const uint64_t key = (static_cast<uint64_t>(target) << 16) | targetPort;
    auto it = directions.find(key);
    // Each direction draws from its own generator, so traffic to one destination does not shift
    // the fault pattern of another.
    if (it == directions.end()) it = directions.emplace(key, TDirection(FFaults.Seed + static_cast<uint32_t>(key))).first;
    TDirection& d = it->second;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = target;
    to.sin_port = htons(targetPort);
    auto send = [&](const uint8_t* data, size_t len) {
      ::sendto(FFd, data, len, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    };
    std::lock_guard g(FLock);
    if (chance(d.Random) < FFaults.Loss) {
      ++FStats.Lost;
      continue;
    }
    // Counts a held datagram too, and a doubled one once.
    ++FStats.Forwarded;
    if (!d.Held && chance(d.Random) < FFaults.Reorder) {
      ++FStats.Reordered;
      d.Held.emplace(buf.begin(), buf.begin() + n);
      continue;
    }
    send(buf.data(), static_cast<size_t>(n));
    if (chance(d.Random) < FFaults.Duplicate) {
      ++FStats.Duplicated;
      send(buf.data(), static_cast<size_t>(n));
    }
    // With A held and B arriving, B goes out first and A follows. If B is lost instead, A waits
    // for the next survivor or a quiet poll.
    if (d.Held) {
      send(d.Held->data(), d.Held->size());
      d.Held.reset();
    }
  }
}
