#include "FreePort.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

namespace {
/// Binds Port (0: one the system picks) on 127.0.0.1; the port bound, or 0.
uint16_t TryBind(int Type, uint16_t Port) {
  const int fd = ::socket(AF_INET, Type | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(Port);
  socklen_t len = sizeof a;
  const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  if (fd >= 0) ::close(fd);
  return ok ? ntohs(a.sin_port) : 0;
}

/// The first port the system hands to outgoing connections.
int EphemeralLow() {
  std::ifstream f("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0;
  return f >> low ? low : 32768;
}

// A drawn port is held for the rest of the process: by this process (a port is never handed out
// twice, though nothing listens on it yet) and against the other test processes on the machine,
// those of other clones and users too, by a lock on a file named after it that the system drops
// when the process ends. The files are opened for reading only (a lock needs no more), so that
// one user's lease file serves every other user; a file that cannot be read is another user's
// lease, and a lease that cannot be made at all stops the test rather than go unheld.
bool Lease(uint16_t Port) {
  static std::set<uint16_t> held;
  if (held.count(Port)) return false;
  static const std::string folder = [] {
    const std::string f = kPortLeaseFolder;
    if (::mkdir(f.c_str(), 01777) == 0) ::chmod(f.c_str(), 01777);  // past the umask, for every user
    struct stat st {};
    if (::lstat(f.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw std::runtime_error("port leases: " + f + " is not a folder");
    return f;
  }();
  const std::string file = folder + "/" + std::to_string(Port);
  const int fd = ::open(file.c_str(), O_CREAT | O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    const int err = errno;
    struct stat st {};
    if (err == EACCES && ::lstat(file.c_str(), &st) == 0) return false;  // another user's, unreadable
    throw std::runtime_error("port leases: cannot open " + file + ": " + std::strerror(err));
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  held.insert(Port);  // the descriptor stays open: the lock lasts as long as the process
  return true;
}

// A port the system picks for us comes from the range it also gives outgoing connections,
// so a busy machine may hand it to one before the server listens on it. The ports are
// drawn at random below that range instead, where only listeners go.
uint16_t FreePort(int Type) {
  static std::mutex lock;
  static std::mt19937 draw{std::random_device{}()};
  const int low = 10000, high = EphemeralLow() - 1;
  std::lock_guard g(lock);
  if (high - low > 1000) {
    std::uniform_int_distribution<int> pick(low, high);
    for (int i = 0; i < 200; ++i) {
      const auto p = static_cast<uint16_t>(pick(draw));
      if (TryBind(Type, p) && Lease(p)) return p;
    }
  }
  for (int i = 0; i < 50; ++i)
    if (const uint16_t p = TryBind(Type, 0); p && Lease(p)) return p;
  throw std::runtime_error("no free port");
}
}  // namespace

uint16_t FreeTcpPort() { return FreePort(SOCK_STREAM); }
uint16_t FreeUdpPort() { return FreePort(SOCK_DGRAM); }
