/*
 * One worker thread stores the entry that falls due first and calls the store without holding the
 * lock, so posting goes on meanwhile. A failed entry returns to the queue with a later due time.
 * Stop ends and joins the worker before it takes over the queue, then stores the rest on its
 * caller's thread. FLock guards FEntries, FInHand and FStopping.
 */
#include "msg/OfflineSaveQueue.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/SuperObjectEx.h"
#include "log/SysLog.h"

TOfflineSaveQueue::TOfflineSaveQueue(TStore Store, std::chrono::milliseconds DrainTime)
    : FStore(std::move(Store)), FDrainTime(DrainTime), FThread([this] { Work(); }) {}

TOfflineSaveQueue::~TOfflineSaveQueue() { Stop(); }

std::string TOfflineSaveQueue::StoreJson(const TMessageItem& Item) {
  TJson j = NewJsonObject();
  j["sender"] = Item.MessageSender;
  j["userid"] = NewJsonArray();
  for (const auto& u : Item.UnAffirmUsers.Names()) j["userid"].push_back(u);
  j["msgid"] = Item.MessageID;
  j["content"] = Item.MessageContent;
  j["createtime"] = Item.CreateTime;
  j["orderid"] = Item.OrderID;
  return JsonToAscii(j);
}

void TOfflineSaveQueue::Post(std::unique_ptr<TMessageItem> Item) {
  if (!Item) return;
  TEntry e{std::move(Item), {}, std::chrono::steady_clock::now(), {}};
  // Built once, outside the lock; retries send this same text.
  e.Json = StoreJson(*e.Item);
  {
    std::lock_guard g(FLock);
    // Stop sets the flag under this same lock, so an entry is either queued before Stop empties
    // the queue or stored below on the poster's own thread, with one try.
    if (!FStopping) {
      FEntries.push_back(std::move(e));
      FWake.notify_one();
      return;
    }
  }
  if (!TryStore(e))
    SysLog().LogByTime(fmt::format("TImMessageServer.SaveMessageToDb {} lost: the service has stopped", e.Item->MessageID));
}

size_t TOfflineSaveQueue::Pending() const {
  std::lock_guard g(FLock);
  return FEntries.size() + FInHand;
}

bool TOfflineSaveQueue::TryStore(TEntry& Entry) {
  SysLog().LogByTime("TImMessageServer.SaveMessageToDb : " + Entry.Json);
  // Stays 0 when the store throws, so an exception counts as a failed store and is retried.
  int32_t result = 0;
  try {
    result = FStore(Entry.Json);
  } catch (const std::exception& e) {
    SysLog().LogByTime(std::string("TImMessageServer.SaveMessageToDb error ") + e.what());
  }
  if (result != 0) {
    if (Entry.Backoff.count() > 0)
      SysLog().LogByTime(fmt::format("TImMessageServer.SaveMessageToDb {} stored after retrying", Entry.Item->MessageID));
    return true;
  }
  if (Entry.Backoff.count() == 0)
    SysLog().LogByTime(fmt::format("TImMessageServer.SaveMessageToDb {} not stored; retrying", Entry.Item->MessageID));
  // The waits run 5, 10, 20, 40 and then 60 s, since doubling 40 s to 80 s is cut to kLastRetry.
  Entry.Backoff = Entry.Backoff.count() == 0 ? kFirstRetry : std::min(Entry.Backoff * 2, kLastRetry);
  Entry.Due = std::chrono::steady_clock::now() + Entry.Backoff;
  return false;
}

void TOfflineSaveQueue::Work() {
  std::unique_lock lk(FLock);
  while (!FStopping) {
    auto due = std::min_element(FEntries.begin(), FEntries.end(), [](const TEntry& a, const TEntry& b) { return a.Due < b.Due; });
    if (due == FEntries.end()) {
      FWake.wait(lk);
      continue;
    }
    if (due->Due > std::chrono::steady_clock::now()) {
      // Post may wake this early with an entry due sooner, so the loop searches again instead of
      // using the old iterator.
      FWake.wait_until(lk, due->Due);
      continue;
    }
    TEntry e = std::move(*due);
    FEntries.erase(due);
    // Keeps the entry in Pending's count while it is out of the queue and the lock is open.
    ++FInHand;
    lk.unlock();
    const bool stored = TryStore(e);
    lk.lock();
    --FInHand;
    // Put back even when Stop has begun: Stop joins this thread before it takes the queue, so the
    // entry is still found.
    if (!stored) FEntries.push_back(std::move(e));
  }
}

void TOfflineSaveQueue::Stop() {
  {
    std::lock_guard g(FLock);
    if (FStopping) return;
    FStopping = true;
    FWake.notify_all();
  }
  if (FThread.joinable()) FThread.join();
  // Every item left is stored now; failures are retried (at most every second) until the
  // drain time is up.
  std::deque<TEntry> left;
  {
    std::lock_guard g(FLock);
    left.swap(FEntries);
  }
  const auto end = std::chrono::steady_clock::now() + FDrainTime;
  while (!left.empty()) {
    TEntry e = std::move(left.front());
    left.pop_front();
    if (TryStore(e)) continue;
    // Checked after the try, so an entry gets at least one attempt even with the drain time
    // already over.
    if (std::chrono::steady_clock::now() >= end) {
      SysLog().LogByTime(fmt::format("TImMessageServer.SaveMessageToDb {} lost at exit: not stored", e.Item->MessageID));
      continue;
    }
    left.push_back(std::move(e));
    // With 300 ms left this sleeps 301 ms, which puts the next failure past the end; with 5000 ms
    // left it sleeps 1000.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(
        1000, std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count() + 1)));
  }
}
