/*
 * Echoes lines on loopback connections. OnSocket sets up a handler for an accepted socket, whose
 * line callback answers and then asks for the next line. FLock guards the connection list, which
 * OnSocket fills and Stop empties.
 */
#include "EchoServer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <future>

#include "net/SvrNetIoHandler.h"

namespace {
constexpr int32_t kMaxLine = 64 * 1024;
}

TEchoServer::TEchoServer(TSvrCompletionPortEngine& Engine, std::string FileToSend)
    : FEngine(Engine), FFile(std::move(FileToSend)) {
  std::error_code ec;
  if (!FFile.empty()) FFileSize = static_cast<int64_t>(std::filesystem::file_size(FFile, ec));
  // A failed file_size returns the largest unsigned value, -1 after the cast; zero makes the
  // answer "FILE 0" with no bytes behind it.
  if (ec) FFileSize = 0;
}

void FlushEngine(TSvrCompletionPortEngine& Engine) {
  std::promise<void> done;
  Engine.PostExecuteEvent([&] { done.set_value(); });
  done.get_future().wait();
}

void TEchoServer::Stop() {
  FAcceptor.Stop();
  std::vector<TRef<TSvrNetIoHandler>> all;
  {
    std::lock_guard g(FLock);
    all.swap(FConnections);
  }
  // Closed outside FLock. A second Stop, such as the destructor's, finds the list empty.
  for (auto& c : all) c->Close();
  if (FEngine.Active()) FlushEngine(FEngine);
}

bool TEchoServer::Start(int Port) {
  return FAcceptor.Run(
      "127.0.0.1", Port, [this](void*, int s, TNetSocketType, const std::string&) { OnSocket(s); }, "echo");
}

void TEchoServer::OnSocket(int s) {
  int one = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  auto* io = new TSvrNetIoHandler(FEngine, s, "echo");
  io->SetTimeout(600000);
  io->OnLine = [this](TSvrNetIoHandler* c, const std::string& line) {
    ++FLines;
    if (line == "FILE") {
      c->WriteLine("FILE " + std::to_string(FFileSize));
      if (FFileSize > 0) c->WriteFile(FFile);
    } else {
      c->WriteLine(line);
    }
    c->ReadLine(kMaxLine);
  };
  {
    std::lock_guard g(FLock);
    FConnections.push_back(TRef<TSvrNetIoHandler>::Share(io));
  }
  // The first read comes last, once the callback and the list entry are in place.
  io->ReadLine(kMaxLine);
}
