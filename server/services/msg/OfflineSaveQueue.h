#pragma once
// TOfflineSaveQueue: stores timed-out messages through the provider on a thread of its own,
// so that stores never hold up delivery. A store the provider could not write (result 0)
// stays queued and is tried again after 5 s, doubling to 60 s; Stop stores every item still
// queued before it returns, giving up only after its drain time.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "msg/MessageItem.h"

class TOfflineSaveQueue {
 public:
  /// Store: the provider's store of one JSON text; 1 stored, 0 try again.
  using TStore = std::function<int32_t(const std::string& Json)>;
  static constexpr std::chrono::milliseconds kFirstRetry{5000};
  static constexpr std::chrono::milliseconds kLastRetry{60000};

  TOfflineSaveQueue(TStore Store, std::chrono::milliseconds DrainTime);
  ~TOfflineSaveQueue();
  TOfflineSaveQueue(const TOfflineSaveQueue&) = delete;
  TOfflineSaveQueue& operator=(const TOfflineSaveQueue&) = delete;

  /// Queues a timed-out item. Any thread; after Stop the item is stored at once (or lost, logged).
  void Post(std::unique_ptr<TMessageItem> Item);
  /// Stores what is queued (retrying failed ones until the drain time is up) and joins. Idempotent.
  void Stop();
  /// Items waiting (a store in hand counts). Any thread.
  size_t Pending() const;

  /// The store JSON of an item.
  static std::string StoreJson(const TMessageItem& Item);

 private:
  struct TEntry {
    std::unique_ptr<TMessageItem> Item;
    std::string Json;
    std::chrono::steady_clock::time_point Due;
    std::chrono::milliseconds Backoff{0};
  };
  void Work();
  /// True when stored; else the entry's next try is scheduled.
  bool TryStore(TEntry& Entry);

  const TStore FStore;
  const std::chrono::milliseconds FDrainTime;
  mutable std::mutex FLock;
  std::condition_variable FWake;
  std::deque<TEntry> FEntries;
  size_t FInHand = 0;
  bool FStopping = false;
  std::thread FThread;
};
