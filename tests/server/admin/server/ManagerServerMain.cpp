// A stand-in for `server manager` until the service shell lands: the process objects,
// the "manager" block, and a clean stop on SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>
#include <cstring>

#include "base/FileUtils.h"
#include "base/KeyStore.h"
#include "log/SysLog.h"
#include "net/NetRuntime.h"
#include "server/ManagerServerStart.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "manager") != 0) return 0;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
  SysLog().SetLogDir(ProgramFolder() + "logs");
  if (!KeyStore().Load()) return 2;
  TNetRuntime runtime;
  auto block = StartManagerServer();
  if (!block) return 1;
  std::printf("ready %d\n", block->Server.Port());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  block->Server.Stop();
  return 0;
}
