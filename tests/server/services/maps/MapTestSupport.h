/*
 * Lets the map tests check reference balance and grace periods exactly, without real connections
 * or waiting.
 */
#pragma once
// A counted stand-in for a connection and a clock the tests move by hand.
#include <atomic>
#include <cstdint>
#include <string>

#include "maps/MapClock.h"

class TFakeIO {
 public:
  explicit TFakeIO(std::string guid) : FGuid(std::move(guid)) {}
  void AddRef() { FRefs.fetch_add(1, std::memory_order_relaxed); }
  // Only counts and never deletes, so Refs() can be read after any release.
  void Release() { FRefs.fetch_sub(1, std::memory_order_acq_rel); }
  int Refs() const { return FRefs.load(); }
  std::string Guid() const { return FGuid; }
  void Close() { FClosed = true; }
  bool IsClosed() const { return FClosed.load(); }

 private:
  std::string FGuid;
  std::atomic<int> FRefs{1};
  std::atomic<bool> FClosed{false};
};

class TFakeClock {
 public:
  // The source captures this, so the clock must outlive every map that uses it.
  TMapTickSource Source() {
    return [this] { return FNow.load(); };
  }
  void Advance(uint32_t ms) { FNow.fetch_add(ms); }
  void Set(uint32_t ms) { FNow.store(ms); }

 private:
  std::atomic<uint32_t> FNow{1000};
};
