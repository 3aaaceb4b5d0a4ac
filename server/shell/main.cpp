// server: hosts the messaging servers and the administration data server in one process.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "base/KeyStore.h"
#include "log/SysLog.h"
#include "shell/ServerBlocks.h"
#include "shell/ServerProcess.h"
#include "shell/TorvServer.h"

namespace {
void Usage() {
  std::fprintf(stderr, "usage: server [");
  const auto keys = ServerKeywords();
  for (size_t i = 0; i < keys.size(); ++i) std::fprintf(stderr, "%s%s", i ? "|" : "", keys[i].c_str());
  std::fprintf(stderr, "]\n  without an argument every server starts.\n");
}
}  // namespace

int main(int argc, char** argv) {
  const std::string selector = argc > 1 ? argv[1] : "";
  if (!selector.empty()) {
    const auto keys = ServerKeywords();
    if (std::find(keys.begin(), keys.end(), selector) == keys.end()) {
      Usage();
      return 2;
    }
  }
  // Stop signals are taken by sigwait below; every thread started later inherits the mask.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // A write past a file-size limit fails with EFBIG (an upload reports it) instead of ending the process.
  signal(SIGXFSZ, SIG_IGN);

  SysLog().SetEchoToStdout(true);
  if (!KeyStore().Load()) {
    if (const std::string why = KeyStore().LoadError(); !why.empty())
      std::fprintf(stderr, "server: %s\n", why.c_str());
    else
      std::fprintf(stderr, "server: %s is missing\n", KeyStore().FileName().c_str());
    return 3;
  }

  std::unique_ptr<TServerProcess> process;
  try {
    process = std::make_unique<TServerProcess>();
  } catch (const std::exception& e) {
    SysLog().LogByTime(std::string("orvServer: start-up failed: ") + e.what());
    return 1;
  }
  int code = 0;
  {
    TorvServer service(selector, process->Context());
    if (!service.ServiceStart()) {
      SysLog().LogByTime("orvServer: a server failed to start; stopping");
      code = 1;
    } else {
      int sig = 0;
      sigwait(&stop, &sig);
      SysLog().LogByTime("orvServer: stopping on signal " + std::to_string(sig));
    }
  }
  SysLog().LogByTime("orvServer: stopped");
  return code;
}
