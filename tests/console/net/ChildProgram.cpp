/*
 * Starts a program with pipes on its standard input and output and gathers the values it prints.
 * Nothing reads in the background: output is taken in only while WaitValue or Wait runs, both
 * through ReadSome, which cuts it into lines and stores the values by name. Wait does not close
 * the input, so a program that ends on end of input needs CloseInput first; the destructor keeps
 * that order.
 */
#include "ChildProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace {
using TClock = std::chrono::steady_clock;
// Never negative, because poll would take a negative time-out as no limit.
int MsLeft(TClock::time_point End) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(End - TClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}
}  // namespace

TChildProgram::TChildProgram(const std::vector<std::string>& Args) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  std::vector<char*> argv;
  for (const auto& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  FPid = ::fork();
  if (FPid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  FIn = in[1];
  FOut = out[0];
}

TChildProgram::~TChildProgram() {
  CloseInput();
  // Wait also gives -1 for a program ended by a signal; FPid is still positive only when it has
  // not been reaped.
  if (FPid > 0 && Wait(10000) == -1 && FPid > 0) {
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, nullptr, 0);
  }
  if (FOut >= 0) ::close(FOut);
}

bool TChildProgram::ReadSome(int TimeoutMs) {
  if (FOut < 0) return false;
  pollfd p{FOut, POLLIN, 0};
  if (::poll(&p, 1, TimeoutMs) <= 0) return false;
  char buf[4096];
  const ssize_t n = ::read(FOut, buf, sizeof buf);
  if (n <= 0) {
    ::close(FOut);
    FOut = -1;
    return false;
  }
  // A line may arrive in pieces, so the rest after the last newline stays for the next read.
  FPending.append(buf, static_cast<size_t>(n));
  size_t eol;
  while ((eol = FPending.find('\n')) != std::string::npos) {
    const std::string line = FPending.substr(0, eol);
    FPending.erase(0, eol + 1);
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    const std::string rest = line.substr(colon + 2);
    // "rate: 12 ms" stores "12" under "rate"; a later line of that name replaces it.
    FValues[line.substr(0, colon)] = rest.substr(0, rest.find(' '));
  }
  return true;
}

std::optional<std::string> TChildProgram::WaitValue(const std::string& Name, int TimeoutMs) {
  const auto end = TClock::now() + std::chrono::milliseconds(TimeoutMs);
  while (!FValues.count(Name)) {
    if (FOut < 0 || TClock::now() >= end) return std::nullopt;
    ReadSome(MsLeft(end));
  }
  return FValues[Name];
}

void TChildProgram::CloseInput() {
  if (FIn >= 0) ::close(FIn);
  FIn = -1;
}

int TChildProgram::Wait(int TimeoutMs) {
  const auto end = TClock::now() + std::chrono::milliseconds(TimeoutMs);
  while (FOut >= 0 && TClock::now() < end) ReadSome(MsLeft(end));
  while (FPid > 0) {
    int status = 0;
    const pid_t r = ::waitpid(FPid, &status, WNOHANG);
    if (r == FPid) {
      FPid = -1;
      FExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (TClock::now() >= end) return -1;
    ::usleep(10000);
  }
  return FExit;
}

std::string TChildProgram::Value(const std::string& Name) const {
  auto it = FValues.find(Name);
  return it == FValues.end() ? std::string() : it->second;
}
