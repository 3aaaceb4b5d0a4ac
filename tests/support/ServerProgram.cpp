#include "ServerProgram.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/FileUtils.h"

namespace fs = std::filesystem;

namespace {
// The start routine's last line: every block's start line is in the log before it.
constexpr const char* kStartedLine = "全部服务成功运行完毕！";
}  // namespace

TServerProgram::TServerProgram(const std::string& Program, const std::string& Library, const std::string& KeysFile) {
  fs::copy_file(Program, File("server"));
  fs::copy_file(Library, File("libTessaloy.so"));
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
  const std::string program = File("server");
  const std::string state = File("state");
  FPid = ::fork();
  if (FPid == 0) {
    // The server logs to its daily file and echoes to stdout; the file is what tests read.
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    if (FILE* quiet = std::freopen("/dev/null", "w", stdout)) (void)quiet;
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
  if (r != FPid) return false;
  FPid = -1;
  FExit = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return true;
}

bool TServerProgram::Running() { return FPid > 0 && !Reap(false); }

bool TServerProgram::WaitStarted(int TimeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (Log().find(kStartedLine) != std::string::npos) return Running();
    if (!Running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int TServerProgram::WaitExit(int TimeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (!Running()) return FExit;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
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
  for (auto& e : fs::directory_iterator(File("state/server.logs"), ec)) all += LoadTextFileUtf8(e.path().string());
  return all;
}
