/*
 * Runs the server as a child process in a temporary folder and follows it through waitpid and its
 * log files. Start forks and execs; Running, WaitStarted, WaitExit and Stop learn of the child's
 * end through Reap, which stores the exit code in FExit and sets FPid to -1. That -1 is the shared
 * sign that no child is left to signal or wait for.
 */
#include "ServerProgram.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ChildOfTest.h"
#include "FreePort.h"
#include "NetLab.h"
#include "WaitFor.h"
#include "base/FileUtils.h"

namespace fs = std::filesystem;

namespace {
// The start routine's last line: every block's start line is in the log before it.
constexpr const char* kStartedLine = "全部服务成功运行完毕！";
}  // namespace

TServerProgram::TServerProgram(const std::string& Program, const std::string& Library, const std::string& KeysFile) {
  PlaceFile(Program, File("server"));
  PlaceFile(Library, File("libTessaloy.so"));
  fs::copy_file(KeysFile, File("keys.ini"));
  fs::permissions(File("keys.ini"), fs::perms::owner_read | fs::perms::owner_write);
}

TServerProgram::~TServerProgram() { Stop(); }

void TServerProgram::WriteFile(const std::string& Name, const std::string& Text) const {
  std::ofstream(File(Name), std::ios::binary) << Text;
}

void TServerProgram::CopyIn(const std::string& Source, const std::string& Name) const {
  fs::copy_file(Source, File(Name), fs::copy_options::overwrite_existing);
}

void TServerProgram::Start(const std::string& Argument) {
  // These strings are made before the fork, so the child finds them ready and needs only their
  // characters.
  const std::string program = File("server");
  const std::string state = File("state");
  const std::string netns = NetNamespace.empty() ? std::string() : NetNamespacePath(NetNamespace);
  const TTestParent parent = ThisTestParent();
  FPid = ::fork();
  if (FPid == 0) {
    EndWithTheTest(parent);
    // Exit code 126 means the namespace could not be entered, 127 below that exec failed; WaitExit
    // passes both on.
    if (!netns.empty() && !EnterNetNamespace(netns.c_str())) ::_exit(126);
    // The server logs to its daily file and echoes to stdout; the file is what tests read.
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    if (FILE* quiet = std::freopen("/dev/null", "w", stdout)) (void)quiet;
    if (FileSizeLimit > 0) {
      rlimit l{};
      ::getrlimit(RLIMIT_FSIZE, &l);
      // Only the soft limit changes: the hard one stays as the ceiling to which SetFileSizeLimit
      // can raise it later.
      l.rlim_cur = static_cast<rlim_t>(FileSizeLimit);
      ::setrlimit(RLIMIT_FSIZE, &l);
    }
    if (DescriptorLimit > 0) {
      const rlimit l{static_cast<rlim_t>(DescriptorLimit), static_cast<rlim_t>(DescriptorLimit)};
      ::setrlimit(RLIMIT_NOFILE, &l);
    }
    if (Argument.empty())
      ::execl(program.c_str(), "server", static_cast<char*>(nullptr));
    else
      ::execl(program.c_str(), "server", Argument.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
}

bool TServerProgram::Reap(bool Block) {
  if (FPid <= 0) return true;
  int st = 0;
  const pid_t r = ::waitpid(FPid, &st, Block ? 0 : WNOHANG);
  // Without Block, waitpid gives 0 while the child still runs, so the answer is false and FPid
  // stays.
  if (r != FPid) return false;
  // Once reaped, the pid may be given to another process, so it is forgotten and Stop cannot
  // signal a stranger.
  FPid = -1;
  FExit = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return true;
}

bool TServerProgram::Running() { return FPid > 0 && !Reap(false); }

bool TServerProgram::WaitStarted(int TimeoutMs) {
  WaitFor([&] { return !Running() || Log().find(kStartedLine) != std::string::npos; }, TimeoutMs, 20);
  // The wait also ends when the process dies, so both conditions are asked again: a server that
  // logged the line and then exited counts as not started.
  return Running() && Log().find(kStartedLine) != std::string::npos;
}

int TServerProgram::WaitExit(int TimeoutMs) {
  return WaitFor([&] { return !Running(); }, TimeoutMs, 20) ? FExit : -1;
}

bool TServerProgram::SetFileSizeLimit(long long Bytes) {
  if (FPid <= 0) return false;
  rlimit l{};
  if (::prlimit(FPid, RLIMIT_FSIZE, nullptr, &l) != 0) return false;
  l.rlim_cur = Bytes > 0 ? static_cast<rlim_t>(Bytes) : l.rlim_max;
  return ::prlimit(FPid, RLIMIT_FSIZE, &l, nullptr) == 0;
}

int TServerProgram::Stop() {
  if (FPid <= 0) return FExit;
  ::kill(FPid, SIGTERM);
  Reap(true);
  return FExit;
}

std::string TServerProgram::Log() const {
  std::string all;
  std::error_code ec;
  // With ec, a log folder that does not exist yet gives an empty range, hence an empty log and no
  // exception.
  for (auto& e : fs::directory_iterator(File("state/server.logs"), ec)) all += LoadTextFileUtf8(e.path().string());
  return all;
}

std::string FileServicesConfig() {
  const auto port = [](int p) { return std::to_string(p); };
  return "\n[relayserver]\nip=127.0.0.1\ntcpport=" + port(FreeTcpPort()) + "\nudpport=" + port(FreeUdpPort()) +
         "\n[FileServer]\nip=127.0.0.1\nport=" + port(FreeTcpPort()) +
         "\n[PictureServer]\nip=127.0.0.1\nport=" + port(FreeTcpPort()) +
         "\n[UpdateServer]\nip=127.0.0.1\nport=" + port(FreeTcpPort()) + "\n";
}
