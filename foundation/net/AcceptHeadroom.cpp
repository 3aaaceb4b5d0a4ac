/*
 * Each accepted socket is handed on or closed by two tests: its descriptor number and the
 * unchecked connections of its address. Admit enters it in FUnchecked and FPerAddress, which must
 * always agree; Checked and Closed take it out of both through Forget. Closed has to come before
 * the real close, because the number can be given to a new connection at once. FLock guards the
 * maps, the spare descriptor and the log series.
 */
#include "net/AcceptHeadroom.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "log/SysLog.h"
#include "net/NetClock.h"
#include "net/NetRuntime.h"
#include "net/NetSettings.h"

namespace {
int64_t SoftLimit() {
  rlimit r{};
  // An unlimited or unreadable limit becomes a large finite number, so the arithmetic on it needs
  // no special case.
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return INT32_MAX;
  return static_cast<int64_t>(r.rlim_cur);
}

std::string AddressText(uint32_t Peer) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{Peer};
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}
}  // namespace

int64_t TAcceptHeadroom::Reserve(int64_t Limit, int64_t Configured) {
  if (Configured > 0) return Configured;
  // Limit 1024 keeps 64, 65536 keeps 1024 (4096 clamped), and 100 keeps 25, because the minimum of
  // 32 is more than a quarter of it.
  return std::min(std::clamp<int64_t>(Limit / 16, 32, 1024), Limit / 4);
}

int64_t TAcceptHeadroom::PerAddress(int64_t Bound, int64_t Configured) {
  if (Configured > 0) return Configured;
  return std::max<int64_t>(Bound / 8, 64);
}

void TAcceptHeadroom::LogRefusal(TLogSeries& Series, const std::string& Text) {
  // Under FLock.
  ++Series.Since;
  const int64_t now = NetNowMs();
  // LastMs 0 means nothing was logged yet, so the first refusal is written at once. Later ones
  // within the interval only raise Since, which the next line reports.
  if (Series.LastMs != 0 && now - Series.LastMs < kLogEveryMs) return;
  SysLog().LogByTime(Series.Since > 1 ? fmt::format("{} ({} since the last line)", Text, Series.Since) : Text);
  Series.LastMs = now;
  Series.Since = 0;
}

void TAcceptHeadroom::Forget(int Fd) {
  auto it = FUnchecked.find(Fd);
  if (it == FUnchecked.end()) return;
  auto a = FPerAddress.find(it->second);
  // An address leaves the map with its last unchecked connection, so the map does not grow with
  // every address ever seen.
  if (a != FPerAddress.end() && --a->second == 0) FPerAddress.erase(a);
  FUnchecked.erase(it);
}

bool TAcceptHeadroom::Admit(int Fd, uint32_t Peer, const std::string& Context) {
  const TNetSettings& s = NetSettings();
  const int64_t limit = SoftLimit();
  // With limit 1024 and no configured reserve, bound is 960: descriptor 959 may pass and 960 is
  // refused.
  const int64_t bound = limit - Reserve(limit, s.AcceptReserve);
  std::lock_guard g(FLock);
  // A number handed out again was closed without a word: its old entry is stale.
  Forget(Fd);
  if (Fd >= bound) {
    LogRefusal(FFullLog, fmt::format("[{}] connection from {} closed at once: descriptor {} of {}, {} kept in reserve", Context,
                                     AddressText(Peer), Fd, limit, limit - bound));
    ::close(Fd);
    return false;
  }
  const int64_t perAddress = PerAddress(bound, s.MaxUncheckedPerAddress);
  // A new address starts at 0 here. PerAddress is at least 1, so a refusal happens only with n
  // above 0 and leaves no empty entry behind.
  uint32_t& n = FPerAddress[Peer];
  if (n >= perAddress) {
    LogRefusal(FAddressLog, fmt::format("[{}] connection from {} closed at once: it holds {} connections that have not passed "
                                        "their check",
                                        Context, AddressText(Peer), n));
    ::close(Fd);
    return false;
  }
  ++n;
  FUnchecked[Fd] = Peer;
  return true;
}

void TAcceptHeadroom::KeepSpare() {
  std::lock_guard g(FLock);
  // Remembered so that ShedOne can try for a spare again when this open fails.
  FKeepSpare = true;
  if (FSpare < 0) FSpare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

bool TAcceptHeadroom::ShedOne(int Listener, const std::string& Context) {
  std::lock_guard g(FLock);
  // Without a spare there is no descriptor to accept with, so this call only tries to get one for
  // the next time.
  if (FSpare < 0) {
    if (FKeepSpare) FSpare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return false;
  }
  ::close(FSpare);
  sockaddr_in a{};
  socklen_t len = sizeof a;
  const int c = ::accept4(Listener, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC);
  if (c >= 0) {
    // Its number may have held a connection closed without a word.
    Forget(c);
    ::close(c);
    LogRefusal(FShedLog, fmt::format("[{}] out of descriptors: connection from {} accepted and closed at once", Context,
                                     AddressText(a.sin_addr.s_addr)));
  }
  // Taken again whether or not the accept succeeded; if this open fails, FSpare is -1 and the next
  // call starts with the branch above.
  FSpare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  return c >= 0;
}

void TAcceptHeadroom::Checked(int Fd) {
  if (Fd < 0) return;
  std::lock_guard g(FLock);
  Forget(Fd);
}

// Calling this after Checked is harmless, since Forget finds no entry and a negative Fd is
// ignored.
void TAcceptHeadroom::Closed(int Fd) { Checked(Fd); }

size_t TAcceptHeadroom::UncheckedOf(uint32_t Peer) {
  std::lock_guard g(FLock);
  auto it = FPerAddress.find(Peer);
  return it == FPerAddress.end() ? 0 : it->second;
}

TAcceptHeadroom& AcceptHeadroom() {
  // Descriptors are the process's: one headroom for every acceptor, left to the process's end.
  static auto* headroom = new TAcceptHeadroom();
  return *headroom;
}
