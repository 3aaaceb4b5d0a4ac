#include "net/SvrCompletionPortEngine.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <exception>
#include <future>
#include <memory>
#include <mutex>

#include "log/SysLog.h"

namespace {
constexpr const char* kWorkHead = "[网络引擎]TSvrCompletionPortEngine WorkThread: ";
// Each connection has at most one file send waiting, so the bound is never reached in practice.
constexpr size_t kMaxFileSendsWaiting = 1 << 16;

// A file send's thread mostly waits for its socket, so the pool is sized for the sends in
// flight rather than for the cores; more sends than threads take turns by slices.
unsigned FileSendThreads() { return std::clamp(8 * std::thread::hardware_concurrency(), 16u, 64u); }
}  // namespace

TSvrCompletionPortEngine::TSvrCompletionPortEngine(int WrkThreadCount)
    : FWorkThreadCnt(WrkThreadCount > 0 ? WrkThreadCount : 2 * static_cast<int>(std::thread::hardware_concurrency()) + 2) {
  // A peer that resets a connection must not kill the process on the next send.
  std::signal(SIGPIPE, SIG_IGN);
  FClosedEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  FGuard.emplace(FIo.get_executor());
  FWorker = std::thread([this] { Work(); });
}

TSvrCompletionPortEngine::~TSvrCompletionPortEngine() {
  Close();
  // File sends still running finish (their completions, posted to the stopped context, go
  // with it unrun); the waiting ones are dropped. Either way no job reaches the context later.
  if (FFileSendPool) FFileSendPool->Stop();
  if (FClosedEvent >= 0) ::close(FClosedEvent);
  // Sockets must be closed while their io_context still exists; the connections that
  // own them may live on (held by the watcher or the services) and are freed later.
  std::lock_guard g(FBindings->Lock);
  FBindings->Gone = true;
  for (TNetEngineBound* b : FBindings->Bound) b->EngineGone();
  FBindings->Bound.clear();
}

void TSvrCompletionPortEngine::Close() {
  if (!FActive.exchange(false)) return;
  SysLog().LogByTime("[网络引擎]TSvrCompletionPortEngine Close!");
  FGuard.reset();
  FIo.stop();
  if (FClosedEvent >= 0) (void)!::eventfd_write(FClosedEvent, 1);
  if (FWorker.joinable()) {
    if (IsWorkThread())
      FWorker.detach();
    else
      FWorker.join();
  }
}

TWorkerPool& TSvrCompletionPortEngine::FileSendPool() {
  std::call_once(FFileSendPoolOnce, [this] {
    FFileSendPool = std::make_unique<TWorkerPool>("[网络引擎]FileSend", FileSendThreads(), kMaxFileSendsWaiting,
                                                  TWorkerPool::TStopMode::Drop);
  });
  return *FFileSendPool;
}

bool TSvrCompletionPortEngine::WaitWritable(int Socket, int TimeoutMs) const {
  pollfd fds[2] = {{Socket, POLLOUT, 0}, {FClosedEvent, POLLIN, 0}};
  const nfds_t n = FClosedEvent >= 0 ? 2 : 1;
  for (;;) {
    if (!FActive.load()) return false;
    const int r = ::poll(fds, n, TimeoutMs);
    if (r < 0 && errno == EINTR) continue;
    // Without an eventfd the close is seen at the bound at the latest.
    return r > 0 && fds[0].revents != 0 && FActive.load();
  }
}

void TSvrCompletionPortEngine::Drain() {
  if (!FActive.load()) return;
  auto done = std::make_shared<std::promise<void>>();
  auto ready = done->get_future();
  Post([done] { done->set_value(); });
  // A closing engine drops the barrier unrun: the wait ends once the engine is closed.
  while (ready.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
    if (!FActive.load()) return;
}

void TSvrCompletionPortEngine::Work() {
  FWorkerId.store(std::this_thread::get_id());
  while (FActive.load()) {
    try {
      FIo.run();
      break;
    } catch (const std::exception& e) {
      SysLog().LogByTime(std::string(kWorkHead) + "TSvrCompletionPortEngine.Work EMessage :" + e.what());
    } catch (...) {
      SysLog().LogByTime(std::string(kWorkHead) + "TSvrCompletionPortEngine.Work EMessage :unknown exception");
    }
  }
}
