/*
 * Builds a small network out of Linux network namespaces: a switch namespace holding a bridge, and
 * one namespace per host joined to it by a veth pair. The constructor sweeps labs of dead
 * processes, starts a reaper and then runs the ip commands in Build; the destructor deletes the
 * namespaces. The reaper waits on a pipe whose write end this process holds, so cleanup follows
 * even a SIGKILL. TNetnsScope moves the calling thread into a namespace and back.
 */
#include "NetLab.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

constexpr const char* kPrefix = "orvlab-";
constexpr const char* kNetnsDir = "/run/netns";

/// A shell line's exit code and its output (stdout and stderr).
int Shell(const std::string& Command, std::string* Output = nullptr) {
  FILE* p = ::popen((Command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = ::pclose(p);
  if (Output) *Output = out;
  // A command ended by a signal gives -1, the same as a failed popen.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

void MustShell(const std::string& Command) {
  std::string out;
  if (Shell(Command, &out) != 0) throw std::runtime_error("network lab: `" + Command + "` failed: " + out);
}

/// Field 22 of /proc/PID/stat: the process's start time in ticks since boot; "" when it is gone.
std::string StartTime(const std::string& Pid) {
  std::ifstream f("/proc/" + Pid + "/stat");
  std::string stat;
  if (!std::getline(f, stat)) return {};
  // The process name stands in parentheses and may itself contain spaces or a closing parenthesis,
  // so counting starts after the last one. The first field read there is number 3.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  // The body is empty because the condition does the reading: 20 reads, from i = 3 to i = 22,
  // leave field 22 in field.
  for (int i = 3; i <= 22 && rest >> field; ++i) {
  }
  return field;
}

/// Kills every process in the namespaces, then deletes them; namespaces already gone are skipped.
std::string CleanupScript(const std::vector<std::string>& Names) {
  std::string names;
  for (const auto& n : Names) names += " '" + n + "'";
  // The second round reaches processes that were forked during the first. The final true makes the
  // exit code 0 even when a namespace was already gone.
  return "for round in 1 2; do for n in" + names +
         "; do for p in $(ip netns pids \"$n\" 2>/dev/null); do kill -9 \"$p\" 2>/dev/null; done; done; done; for n in" + names +
         "; do ip netns del \"$n\" 2>/dev/null; done; true";
}

/// Labs of processes that are gone (killed before they could clean up).
void SweepLeftovers() {
  std::error_code ec;
  std::vector<std::string> stale;
  for (const auto& e : std::filesystem::directory_iterator(kNetnsDir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(kPrefix, 0) != 0) continue;
    // orvlab-PID-START-SEQ-ROLE
    std::istringstream parts(name.substr(std::string(kPrefix).size()));
    std::string pid, start;
    if (!std::getline(parts, pid, '-') || !std::getline(parts, start, '-')) continue;
    // A PID can be reused, so the start time must match as well. orvlab-812-55012-1-h0 is stale
    // when process 812 is gone or started at a tick other than 55012.
    if (StartTime(pid) != start) stale.push_back(name);
  }
  if (!stale.empty()) Shell(CleanupScript(stale));
}

}  // namespace

std::string TNetLab::Unavailable() {
  if (::geteuid() != 0) return "network namespaces need root (the test command runs as root)";
  std::string out;
  if (Shell("ip netns list", &out) != 0) return "`ip netns` does not work here (iproute2, tools/setup.sh): " + out;
  return {};
}

TNetLab::TNetLab(int Hosts) {
  const std::string why = Unavailable();
  if (!why.empty()) throw std::runtime_error(why);
  SweepLeftovers();
  static std::atomic<int> seq{0};
  const std::string self = std::to_string(::getpid());
  // The counter separates several labs of one process, while PID and start time let a later sweep
  // recognise the owner.
  const std::string prefix = kPrefix + self + "-" + StartTime(self) + "-" + std::to_string(++seq) + "-";
  FSwitch = prefix + "sw";
  for (int i = 0; i < Hosts; ++i) FHosts.push_back(prefix + "h" + std::to_string(i));
  // Started before Build, so a process that dies halfway through building is cleaned up too.
  StartReaper();
  try {
    Build(Hosts);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the namespaces and the pipe are
    // released here.
    Shell(CleanupScript([&] {
      auto all = FHosts;
      all.push_back(FSwitch);
      return all;
    }()));
    ::close(FReaperPipe);
    throw;
  }
}

void TNetLab::Build(int Hosts) {
  MustShell("ip netns add " + FSwitch);
  MustShell("ip -n " + FSwitch + " link set lo up");
  MustShell("ip -n " + FSwitch + " link add br0 type bridge");
  MustShell("ip -n " + FSwitch + " link set br0 up");
  for (int i = 0; i < Hosts; ++i) {
    const std::string& h = FHosts[static_cast<size_t>(i)];
    const std::string port = "p" + std::to_string(i);
    MustShell("ip netns add " + h);
    MustShell("ip -n " + h + " link set lo up");
    // One command creates both ends, p0 in the switch and eth0 in host 0, so both namespaces must
    // exist by now.
    MustShell("ip -n " + FSwitch + " link add " + port + " type veth peer name eth0 netns " + h);
    MustShell("ip -n " + FSwitch + " link set " + port + " master br0 up");
    MustShell("ip -n " + h + " addr add " + Address(i) + "/24 dev eth0");
    MustShell("ip -n " + h + " link set eth0 up");
  }
}

void TNetLab::StartReaper() {
  int fds[2];
  // O_CLOEXEC keeps the write end out of programs started later; a copy inherited by one of them
  // would hold the pipe open and delay the reaper.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("network lab: pipe failed");
  auto all = FHosts;
  all.push_back(FSwitch);
  // It waits for the end of the pipe: this process closed it, or died.
  const std::string script = "cat >/dev/null; " + CleanupScript(all);
  // Prepared before the fork, because allocating memory in the child of a multithreaded process
  // can deadlock.
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
  const pid_t child = ::fork();
  if (child == 0) {
    // Its own child outlives it, reparented away from this process's tree, so a kill of the
    // test's process tree leaves it to clean up.
    if (::fork() != 0) ::_exit(0);
    ::setsid();
    ::dup2(fds[0], 0);
    // Without this the reaper would hold the test's output pipe open for as long as it waits.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execv(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(fds[0]);
  FReaperPipe = fds[1];
  // The direct child exits at once, so this wait is short and leaves no zombie.
  if (child > 0) ::waitpid(child, nullptr, 0);
}

TNetLab::~TNetLab() {
  auto all = FHosts;
  all.push_back(FSwitch);
  // Closing the pipe afterwards wakes the reaper, whose own pass then skips the deleted
  // namespaces.
  Shell(CleanupScript(all));
  ::close(FReaperPipe);
}

// The last octet is Host + 1: host 0 ends in 1, and host 253, ending in 254, is the last usable
// one in the /24.
std::string TNetLab::Address(int Host) const { return "10.77.0." + std::to_string(Host + 1); }

bool TNetLab::SetLink(int Host, bool Up) const {
  return Shell("ip -n " + Namespace(Host) + " link set eth0 " + (Up ? "up" : "down")) == 0;
}

int TNetLab::Run(int Host, const std::string& Command) const {
  std::string quoted = "'";
  // Each single quote closes the string, adds an escaped quote and reopens it, so the outer shell
  // passes Command on as one word.
  for (char c : Command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  return Shell("ip netns exec " + Namespace(Host) + " sh -c " + quoted);
}

std::string NetNamespacePath(const std::string& Namespace) { return std::string(kNetnsDir) + "/" + Namespace; }

bool EnterNetNamespace(const char* NamespacePath) {
  const int fd = ::open(NamespacePath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Only the calling thread moves, and CLONE_NEWNET makes the call fail for a descriptor of
  // another namespace type.
  const int r = ::setns(fd, CLONE_NEWNET);
  ::close(fd);
  return r == 0;
}

TNetnsScope::TNetnsScope(const std::string& Namespace) {
  // Namespaces belong to threads, so thread-self is needed; /proc/self would give the main
  // thread's.
  FHome = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (FHome >= 0 && EnterNetNamespace(NetNamespacePath(Namespace).c_str())) return;
  if (FHome >= 0) ::close(FHome);
  throw std::runtime_error("cannot enter network namespace " + Namespace);
}

// Must run on the thread that made the scope, since setns changes only its caller.
TNetnsScope::~TNetnsScope() {
  if (FHome < 0) return;
  (void)::setns(FHome, CLONE_NEWNET);
  ::close(FHome);
}
