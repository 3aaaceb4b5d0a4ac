/*
 * Turns answer text into ready-to-send buffers and keeps them in a list ordered by insertion, with
 * a map from key to list node. Both change together under one lock. NewCacheBuffer hashes and
 * deflates without touching that lock. Put then stores the shared buffer and Get hands out the
 * same one, so a reader can go on using it after its entry is evicted or cleared. Expiry is
 * checked only when a key is asked for, so an overdue entry counts toward the limit until then.
 */
#include "dynamic_data/ResponseCache.h"

#include <fmt/format.h>
#include <zlib.h>

#include <stdexcept>

#include "base/Digest.h"
#include "base/Identifiers.h"

std::string DeflateFast(std::string_view Data) {
  // compressBound gives the worst case, so the buffer cannot be too small. compress2 takes size as
  // the capacity and returns the real length in it.
  uLongf size = compressBound(static_cast<uLong>(Data.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(Data.data()),
                static_cast<uLong>(Data.size()), 1) != Z_OK)
    throw std::runtime_error("deflate failed");
  out.resize(size);
  return out;
}

TCacheBufferPtr NewCacheBuffer(std::string_view Text) {
  auto b = std::make_shared<TCacheBuffer>();
  b->Md5 = MD5Buffer(Text.data(), Text.size());
  if (Text.size() <= 1024) {
    b->Bytes.assign(Text);
  } else {
    b->Bytes = DeflateFast(Text);
    b->Compressed = true;
  }
  return b;
}

bool TResponseCache::TCacheItem::Overdue() const {
  // Unsigned subtraction survives the 32-bit wrap: start 4294967000 and now 704 give 1000 ms.
  // Timeouts must stay below about 49 days for this to work.
  const uint32_t elapsed = static_cast<uint32_t>(MillisecondTimestamp()) - CacheStartTime;
  return static_cast<int64_t>(elapsed) >= TimeOut;
}

void TResponseCache::EraseLocked(TList::iterator It) {
  // The map goes first, because It->Key lives in the node the next line frees. The caller holds
  // FCacheLock.
  FCacheMap.erase(It->Key);
  FCacheList.erase(It);
}

TCacheBufferPtr TResponseCache::Get(const std::string& Key) {
  std::lock_guard g(FCacheLock);
  auto it = FCacheMap.find(Key);
  if (it == FCacheMap.end()) return nullptr;
  if (it->second->Overdue()) {
    EraseLocked(it->second);
    return nullptr;
  }
  return it->second->Mem;
}

void TResponseCache::Put(const std::string& Key, TCacheBufferPtr Buffer, int64_t TimeOut) {
  if (!Buffer) return;
  std::lock_guard g(FCacheLock);
  auto it = FCacheMap.find(Key);
  // Dropping the old entry first keeps a replacement from evicting another key, and moves this key
  // to the newest end.
  if (it != FCacheMap.end()) EraseLocked(it->second);
  while (FCacheList.size() >= FMaxEntries && !FCacheList.empty()) EraseLocked(FCacheList.begin());
  FCacheList.push_back({Key, static_cast<uint32_t>(MillisecondTimestamp()), TimeOut, std::move(Buffer)});
  FCacheMap[Key] = std::prev(FCacheList.end());
}

void TResponseCache::Remove(const std::string& Key) {
  std::lock_guard g(FCacheLock);
  auto it = FCacheMap.find(Key);
  if (it != FCacheMap.end()) EraseLocked(it->second);
}

void TResponseCache::Clear() {
  TList gone;  // freed after the lock
  std::lock_guard g(FCacheLock);
  FCacheMap.clear();
  gone.swap(FCacheList);
}

size_t TResponseCache::Size() const {
  std::lock_guard g(FCacheLock);
  return FCacheList.size();
}

std::string CompanyAndViewsCacheKey(int32_t UserID) { return fmt::format("CompanyAndViews_{}", UserID); }
std::string ViewDetailCacheKey(int32_t ViewID) { return fmt::format("ViewDetail_{}", ViewID); }
// A company's tree and a department's employees differ by view: the view is part of the key.
std::string CompanyTreeCacheKey(int32_t CompanyID, int32_t ViewID) { return fmt::format("Copmanytree_{}_{}", CompanyID, ViewID); }
std::string DeptEmployeeCacheKey(const std::string& DeptID, int32_t CompanyID, int32_t ViewID) {
  return fmt::format("DeptEmployee_{}_{}_{}", DeptID, CompanyID, ViewID);
}
std::string UserFriendDetailCacheKey(const std::string& GroupName, const std::string& UID) {
  return fmt::format("UserFriendDetail_{}_{}", GroupName, UID);
}
