/*
 * One thread serves every connection: AddIO and AddFreeingIO, called from anywhere, only append to
 * the adding lists under FLock, and each pass first moves those into the main lists. Only the
 * thread changes the main lists, and after its join the destructor, so a pass can walk them, run
 * events and close connections without holding FLock. A connection leaves FIoList once its
 * shut-down socket is due for closing.
 */
#include "net/SvrNetIoWatchor.h"

#include <fmt/format.h>

#include <exception>
#include <string>

#include "log/SysLog.h"
#include "net/SvrNetIoHandler.h"

// FThread is the last member declared, so the lock, the event and the lists exist before Run
// starts. An interval of 0 or less becomes 1000 ms.
TSvrNetIoWatchor::TSvrNetIoWatchor(int32_t IntervalMs)
    : FInterval(IntervalMs > 0 ? IntervalMs : 1000), FThread([this] { Run(); }) {}

TSvrNetIoWatchor::~TSvrNetIoWatchor() {
  {
    std::lock_guard g(FLock);
    FStop = true;
  }
  FStopEvent.notify_all();
  FThread.join();
  ConnectionPass();
  FreeingPass();
  // Dropping a last reference runs OnFree on this thread; with FLock held, a handler that called
  // back into the watcher would deadlock.
  std::vector<TRef<TSvrNetIoHandler>> io, adding;
  std::vector<TFreeing> freeing, addingFreeing;
  {
    std::lock_guard g(FLock);
    io.swap(FIoList);
    adding.swap(FAddingIO);
    freeing.swap(FFreeingList);
    addingFreeing.swap(FAddingFreeingIO);
  }
  // Released here, outside the lock.
}

void TSvrNetIoWatchor::AddIO(TSvrNetIoHandler* IO) {
  auto ref = TRef<TSvrNetIoHandler>::Share(IO);
  std::lock_guard g(FLock);
  FAddingIO.push_back(std::move(ref));
}

void TSvrNetIoWatchor::AddFreeingIO(TSvrNetIoHandler* IO, int32_t CountWait) {
  TFreeing f{TRef<TSvrNetIoHandler>::Share(IO), CountWait, NetNowMs()};
  std::lock_guard g(FLock);
  FAddingFreeingIO.push_back(std::move(f));
}

size_t TSvrNetIoWatchor::WatchedCount() const {
  std::lock_guard g(FLock);
  return FIoList.size() + FAddingIO.size();
}

void TSvrNetIoWatchor::Run() {
  std::unique_lock lk(FLock);
  // The predicate is tested before waiting, so a stop set during a pass is not missed. The wait
  // returns with FLock held, hence the unlock around the passes.
  while (!FStopEvent.wait_for(lk, std::chrono::milliseconds(FInterval), [this] { return FStop; })) {
    lk.unlock();
    try {
      FreeingPass();
      ConnectionPass();
    } catch (const std::exception& e) {
      SysLog().LogByTime(std::string("TSvrNetIoWatchor.Run Error: ") + e.what());
    }
    lk.lock();
  }
}

void TSvrNetIoWatchor::FreeingPass() {
  {
    std::lock_guard g(FLock);
    for (auto& f : FAddingFreeingIO) FFreeingList.push_back(std::move(f));
    FAddingFreeingIO.clear();
  }
  // Expired references are released when this goes out of scope, after the list is consistent
  // again. With a wait of 2500 ms and passes every 1000 ms, the reference goes on the third pass
  // or so.
  std::vector<TRef<TSvrNetIoHandler>> done;
  for (size_t i = FFreeingList.size(); i-- > 0;) {
    auto& f = FFreeingList[i];
    if (NetNowMs() - f.Since >= f.TimeOut) {
      done.push_back(std::move(f.IO));
      FFreeingList.erase(FFreeingList.begin() + static_cast<ptrdiff_t>(i));
    }
  }
}

void TSvrNetIoWatchor::ConnectionPass() {
  {
    std::lock_guard g(FLock);
    for (auto& r : FAddingIO) FIoList.push_back(std::move(r));
    FAddingIO.clear();
  }
  // Walking backwards lets an erase shift only entries already visited. The try sits inside the
  // loop, so one connection's exception does not keep the others from their turn.
  for (size_t i = FIoList.size(); i-- > 0;) {
    TSvrNetIoHandler* io = FIoList[i].get();
    try {
      if (!io->isClosing() && !io->IsClosed()) {
        if (!io->IsTimeOut()) {
          if (io->KeepAlive() && io->OnKeepAlive && io->FKeepAliveStopwatch.ElapsedMilliseconds() >= io->KeepAliveTime()) {
            io->OnKeepAlive(io);
            // Restarted only after the event returns: if it throws, the next pass raises it again.
            io->FKeepAliveStopwatch.Restart();
          }
          continue;
        }
        io->FLogSocket.store(io->Socket());
        SysLog().LogByTime(fmt::format("[{}]NetIO Address:{},Socket:{}  is TimeOut and  Will CLOSE.", io->Context(),
                                       reinterpret_cast<uintptr_t>(io), io->Socket()));
      }
      // Also reached on later passes for a connection already closing, where Close does nothing
      // more and only the delay is checked.
      io->Close();
      if (io->SocketDueForClose(kSocketCloseDelay)) {
        io->FSocketHanded.store(true);
        TRef<TSvrNetIoHandler> ref;
        {
          // Only this thread changes FIoList; WatchedCount reads its size under the lock.
          std::lock_guard g(FLock);
          ref = std::move(FIoList[i]);
          FIoList.erase(FIoList.begin() + static_cast<ptrdiff_t>(i));
        }
        // The socket object belongs to the engine's thread: close it there. If the
        // engine has stopped, the dropped event still releases the reference.
        TSvrNetIoHandler::PostCloseSocket(std::move(ref));
      }
    } catch (const std::exception& e) {
      SysLog().LogByTime(std::string("TSvrNetIoWatchor.Run Error: ") + e.what());
    }
  }
}
