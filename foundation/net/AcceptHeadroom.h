#pragma once
// TAcceptHeadroom: the process keeps descriptors for itself and for clients to come. Every
// acceptor asks it about each socket it takes:
// - an accepted socket whose descriptor number reaches the soft limit less the reserve is
//   closed at once (Linux hands out the lowest free number, so at or above it only the
//   reserve is left: files, the database, links and the log keep theirs);
// - a peer address may hold only so many connections that have not passed their check
//   (ticket, challenge, login): more from it are closed at once, so one address cannot take
//   every descriptor and new clients from others are still greeted;
// - when accept fails for want of descriptors, one spare descriptor kept open for this is let
//   go, the waiting connection accepted and closed at once, and the spare taken again, so the
//   client learns it at once instead of waiting in the listen queue.
// Each kind of refusal is logged at its first time and then at most every 10 s with a count.
#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

class TAcceptHeadroom {
 public:
  static constexpr int64_t kLogEveryMs = 10000;

  /// Descriptors kept from accepted connections at Limit (the soft limit): a sixteenth, at
  /// least 32 and at most 1024, never more than a quarter of Limit; Configured when above 0.
  static int64_t Reserve(int64_t Limit, int64_t Configured);
  /// Unchecked connections one address may hold below Bound (accepted connections at most):
  /// an eighth of Bound, at least 64; Configured when above 0.
  static int64_t PerAddress(int64_t Bound, int64_t Configured);

  /// Accept thread: true to hand Fd (accepted from the IPv4 address Peer, network order) over;
  /// false when it was closed here. Context names the acceptor in log lines.
  bool Admit(int Fd, uint32_t Peer, const std::string& Context);
  /// Accept thread, after accept failed with EMFILE or ENFILE: true when one waiting
  /// connection of Listener was accepted and closed through the spare descriptor.
  bool ShedOne(int Listener, const std::string& Context);
  /// Keeps the spare descriptor from now on (taken by the first acceptor that runs). Any thread.
  void KeepSpare();

  /// The connection on Fd passed its check: it no longer counts for its address. Any thread.
  void Checked(int Fd);
  /// Fd is about to be closed. Any thread.
  void Closed(int Fd);
  /// Unchecked connections counted for Peer (tests). Any thread.
  size_t UncheckedOf(uint32_t Peer);

 private:
  struct TLogSeries {
    int64_t LastMs = 0;
    uint64_t Since = 0;
  };
  void Forget(int Fd);  // under FLock
  void LogRefusal(TLogSeries& Series, const std::string& Text);

  std::mutex FLock;
  std::unordered_map<int, uint32_t> FUnchecked;        // descriptor to its peer
  std::unordered_map<uint32_t, uint32_t> FPerAddress;  // peer to its unchecked connections
  int FSpare = -1;
  bool FKeepSpare = false;
  TLogSeries FFullLog, FAddressLog, FShedLog;
};

/// The process's headroom.
TAcceptHeadroom& AcceptHeadroom();
