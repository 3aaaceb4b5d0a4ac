// Readers on several threads while the owner's queue changes the maps. Run under the
// thread sanitizer: lock-free reads must be free of data races.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MapTestSupport.h"
#include "maps/IMIoMap.h"
#include "maps/IMPresenceMap.h"
#include "maps/IMSvrGroupMap.h"
#include "maps/IMSvrRouterMap.h"
#include "sys/SharedBuffer.h"
#include "sys/SysQueue.h"

namespace {

constexpr int kKeys = 64;
constexpr int kCycles = 10;
constexpr int kRounds = 30;

std::string Key(int i) { return "{" + std::to_string(i) + "}"; }

// Runs Op on the owner's queue and waits for it.
class TOwner {
 public:
  explicit TOwner(std::function<void(int)> Op)
      : FOp(std::move(Op)), FQueue([this](TSysQueue*, intptr_t a, intptr_t) { Run(static_cast<int>(a)); }) {}
  void Post(int round) { FQueue.PostQueueData(round, 0); }
  void WaitFor(int count) {
    std::unique_lock<std::mutex> lock(FLock);
    FDone.wait(lock, [&] { return FCount >= count; });
  }
  const TSysQueue& Queue() const { return FQueue; }

 private:
  void Run(int round) {
    FOp(round);
    std::lock_guard<std::mutex> guard(FLock);
    ++FCount;
    FDone.notify_all();
  }
  std::function<void(int)> FOp;
  std::mutex FLock;
  std::condition_variable FDone;
  int FCount = 0;
  TSysQueue FQueue;  // last: its worker stops before the rest goes
};

TEST(ConcurrentMaps, ReadersRunWhileTheOwnerReplacesRemovesAndFrees) {
  TFakeClock clock;
  std::vector<std::unique_ptr<TFakeIO>> ios;
  for (int i = 0; i < kKeys; ++i) ios.push_back(std::make_unique<TFakeIO>(Key(i)));
  uint8_t* buf = TSharedBuffer::GetSharedBuffer(8);
  {
    TIMIOMapOf<TFakeIO> ioMap(clock.Source());
    TIMRouterMapOf<TFakeIO> routers(1024, clock.Source());
    TIMPresenceMap presences(clock.Source());

    TOwner owner([&](int round) {
      if (round < 0) {  // clean-up: frees what was removed before the clock's last jump
        ioMap.Write_ClearTimeOutTableMem();
        routers.Write_CleanMem();
        presences.Write_CleanMem();
        return;
      }
      for (int i = 0; i < kKeys; ++i) {
        TFakeIO* io = ios[static_cast<size_t>(i)].get();
        const std::string name = std::to_string(i);
        if ((i + round) % 3 == 0) {
          ioMap.Write_DelIO(io);
          routers.Write_RemoveRouterItem(name, io, true);
          presences.Write_RemovePresence(name);
        } else {
          ioMap.Write_AddIO(io);
          routers.Write_UpdateRouter(name, "127.0.0.1", "1", io, 1.0, 1);
          presences.Write_UpdatePresence(name, buf, "d", 1.0);
          presences.Write_UserUpdateGroup(name, {"g" + std::to_string(round % 4)});
        }
      }
    });
    ioMap.SetWriterQueue(&owner.Queue());
    routers.SetWriterQueue(&owner.Queue());
    presences.SetWriterQueue(&owner.Queue());

    std::atomic<long> found{0};
    auto read = [&](int t, std::atomic<bool>& stop) {
      for (int i = t; !stop.load(); ++i) {
        const int k = i % kKeys;
        if (TRef<TFakeIO> io = ioMap.Read_UseIO(Key(k))) found.fetch_add(io->Guid() == Key(k));
        routers.Read_UseRouter(std::to_string(k));
        presences.Read_UsePresence(std::to_string(k));
        TStringList users;
        presences.Read_GetGroupUsers("g" + std::to_string(k % 4), users);
        if (k == 0) {
          ioMap.Read_AllIO();
          for (auto* p = routers.Read_GetFirstItem(); p; p = routers.Read_GetNextItem(p)) {
          }
          presences.Read_GetPresenceCount();
        }
      }
    };
    // Each cycle's readers start after the clock jump; entries removed before it are
    // out of their reach, and the owner frees them while the readers run. (A fake clock
    // must not age entries a running reader may stand on.)
    int posted = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
      clock.Advance(6000);
      std::atomic<bool> stop{false};
      std::vector<std::thread> readers;
      for (int t = 0; t < 3; ++t) readers.emplace_back(read, t, std::ref(stop));
      for (int round = 0; round < kRounds; ++round) {
        owner.Post(cycle * kRounds + round);
        if (round % 10 == 0) owner.Post(-1);
      }
      posted += kRounds + (kRounds + 9) / 10;
      owner.WaitFor(posted);
      stop = true;
      for (auto& r : readers) r.join();
    }
    owner.Post(-1);
    owner.WaitFor(posted + 1);
    EXPECT_GT(found.load(), 0);
  }
  // Every reference the maps and the readers took has been given back.
  for (auto& io : ios) EXPECT_EQ(io->Refs(), 1) << io->Guid();
  EXPECT_EQ(TSharedBuffer::FromUserPointer(buf)->RefCount(), 1);
  TSharedBuffer::FreeSharedBuffer(buf);
}

TEST(ConcurrentMaps, GroupManagerFromManyThreads) {
  TFakeIO a("{A}"), b("{B}");
  std::atomic<int> adds{0}, removes{0};
  {
    TIMGroupManagerOf<TFakeIO> groups;
    groups.SetOnGroupEvent(
        [&](auto*, const std::string&, TGroupEvent e) { (e == TGroupEvent::geAdd ? adds : removes).fetch_add(1); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        TFakeIO* io = t % 2 ? &a : &b;
        for (int i = 0; i < 500; ++i) {
          const std::string g = "g" + std::to_string(i % 7);
          groups.GroupAdd(g, io);
          groups.UseGroupDevices(g);
          groups.GroupRemove(g, io);
        }
      });
    for (auto& th : threads) th.join();
    EXPECT_EQ(groups.GroupCount(), 0u);
  }
  EXPECT_EQ(adds.load(), removes.load());
  EXPECT_EQ(a.Refs(), 1);
  EXPECT_EQ(b.Refs(), 1);
}

}  // namespace
