/*
 * Runs a pool of threads over one io_context and takes it down in order. The workers loop in Work,
 * where the guard keeps run from returning while the queue is empty. Close drops the guard, stops
 * the context and joins. The destructor joins again for a Close made on a worker, then tells the
 * bound objects outside the lock.
 */
#include "console/net/CompletionPortEngine.h"

#include <csignal>
#include <exception>

#include "log/SysLog.h"

namespace corlane {

namespace {
thread_local const TCompletionPortEngine* tWorkerOf = nullptr;

int DefaultWorkers() {
  unsigned n = std::thread::hardware_concurrency();
  return 2 * static_cast<int>(n ? n : 1) + 4;
}
}  // namespace

TCompletionPortEngine::TCompletionPortEngine(int WorkerCount) : FWorkCount(WorkerCount > 0 ? WorkerCount : DefaultWorkers()) {
  // A server that resets a connection must not kill the console on the next send.
  std::signal(SIGPIPE, SIG_IGN);
  FGuard.emplace(FIo.get_executor());
  std::lock_guard g(FLock);
  for (int i = 0; i < FWorkCount; ++i) FWorkthreads.emplace_back([this] { Work(); });
}

TCompletionPortEngine::~TCompletionPortEngine() {
  Close();
  std::vector<std::thread> workers;
  std::unordered_set<TNetEngineBound*> bound;
  {
    std::lock_guard g(FLock);
    workers.swap(FWorkthreads);
    // From here Bind and Unbind do nothing, so an object may unbind from within EngineGone.
    FGone = true;
    bound.swap(FBound);
  }
  for (auto& t : workers)
    if (t.joinable()) t.join();
  for (TNetEngineBound* b : bound) b->EngineGone();
  // FIo's destructor destroys the handlers that never ran; they release what they hold.
}

void TCompletionPortEngine::Close() {
  if (!FActive.exchange(false)) return;
  FGuard.reset();
  FIo.stop();
  // A worker can't join itself; the destructor does it later.
  if (CurrentThreadIsWorkThread()) return;
  std::vector<std::thread> workers;
  {
    std::lock_guard g(FLock);
    workers.swap(FWorkthreads);
  }
  for (auto& t : workers)
    if (t.joinable()) t.join();
}

bool TCompletionPortEngine::CurrentThreadIsWorkThread() const { return tWorkerOf == this; }

void TCompletionPortEngine::Bind(TNetEngineBound* Obj) {
  std::lock_guard g(FLock);
  if (!FGone) FBound.insert(Obj);
}

void TCompletionPortEngine::Unbind(TNetEngineBound* Obj) {
  std::lock_guard g(FLock);
  if (!FGone) FBound.erase(Obj);
}

void TCompletionPortEngine::Work() {
  tWorkerOf = this;
  // An exception from a handler leaves run, so the loop enters it again and the pool keeps this
  // worker.
  while (FActive.load()) {
    try {
      FIo.run();
      break;
    } catch (const std::exception& e) {
      SysLog().LogByTime(std::string("TCompletionPortEngine WorkThread Error:") + e.what());
    } catch (...) {
      SysLog().LogByTime("TCompletionPortEngine WorkThread Error:unknown exception");
    }
  }
  tWorkerOf = nullptr;
}

}  // namespace corlane
