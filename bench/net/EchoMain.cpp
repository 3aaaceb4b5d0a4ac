// net_echo: the line-echo server over loopback, for tests and reviewers.
//   net_echo [--port N] [--file PATH]
// prints "listening: <port>" and runs until SIGINT/SIGTERM. Try:
//   python3 -c "import socket;s=socket.create_connection(('127.0.0.1',N));s.sendall(b'hi\r\n');print(s.recv(99))"
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "EchoServer.h"
#include "log/SysLog.h"
#include "net/NetRuntime.h"

int main(int argc, char** argv) {
  int port = 0;
  std::string file;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--port"))
      port = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--file"))
      file = argv[i + 1];
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // every thread started below inherits it

  SysLog().SetLogDir((std::filesystem::temp_directory_path() / "net_echo.logs").string());
  TNetRuntime runtime{TNetSettings{}};
  {
    TSvrCompletionPortEngine engine;
    TEchoServer server(engine, file);
    if (!server.Start(port)) {
      std::fprintf(stderr, "cannot listen on port %d\n", port);
      return 1;
    }
    std::printf("listening: %d\n", server.Port());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&set, &sig);
    server.Stop();
  }
  return 0;
}
