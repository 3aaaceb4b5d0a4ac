#pragma once
// The dynamic data service's response cache: provider answers by key, kept as they are
// written (deflated when over 1024 bytes), each with the MD5 tag of its plain bytes, for 7
// days, at most 100000 entries (the oldest goes first).
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

/// One cached answer: the bytes to write and whether they are deflated ("ZIP").
struct TCacheBuffer {
  std::string Bytes;
  bool Compressed = false;
  /// Upper-case hex MD5 of the plain bytes.
  std::string Md5;
};
using TCacheBufferPtr = std::shared_ptr<const TCacheBuffer>;

/// A cache buffer of Text: copied when at most 1024 bytes, else deflated at the fastest level.
TCacheBufferPtr NewCacheBuffer(std::string_view Text);
/// The zlib stream of Data at level 1 (fastest).
std::string DeflateFast(std::string_view Data);

class TResponseCache {
 public:
  static constexpr int64_t kTimeOut = 604800000;  // 7 days in ms
  static constexpr size_t kMaxEntries = 100000;

  explicit TResponseCache(size_t MaxEntries = kMaxEntries) : FMaxEntries(MaxEntries) {}

  /// The live entry of Key, or nil (an overdue one is dropped). Any thread.
  TCacheBufferPtr Get(const std::string& Key);
  /// Replaces Key's entry. Any thread.
  void Put(const std::string& Key, TCacheBufferPtr Buffer, int64_t TimeOut = kTimeOut);
  void Remove(const std::string& Key);
  void Clear();
  size_t Size() const;

 private:
  struct TCacheItem {
    std::string Key;
    uint32_t CacheStartTime;
    int64_t TimeOut;
    TCacheBufferPtr Mem;
    bool Overdue() const;
  };
  using TList = std::list<TCacheItem>;
  void EraseLocked(TList::iterator It);

  const size_t FMaxEntries;
  mutable std::mutex FCacheLock;
  TList FCacheList;  // oldest first
  std::unordered_map<std::string, TList::iterator> FCacheMap;
};

// The cache keys.
std::string CompanyAndViewsCacheKey(int32_t UserID);
std::string ViewDetailCacheKey(int32_t ViewID);
std::string CompanyTreeCacheKey(int32_t CompanyID, int32_t ViewID);
std::string DeptEmployeeCacheKey(const std::string& DeptID, int32_t CompanyID, int32_t ViewID);
std::string UserFriendDetailCacheKey(const std::string& GroupName, const std::string& UID);
