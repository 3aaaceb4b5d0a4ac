#pragma once
// Login keys by an id text (the client connection's GUID text), under a lock.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "login/IMLoginKey.h"

class TIMLoginKeyMap {
 public:
  TIMLoginKeyMap() = default;
  TIMLoginKeyMap(const TIMLoginKeyMap&) = delete;
  TIMLoginKeyMap& operator=(const TIMLoginKeyMap&) = delete;

  /// Replaces UserID's key by a fresh one (Base 0). An empty id or key text stores
  /// nothing (the old key is still dropped) and returns false. Any thread.
  bool AddLoginKey(const std::string& UserID, const std::string& Password);
  /// Drops UserID's key, if any. Any thread.
  void RemoveLoginKey(const std::string& UserID);
  /// The ticket check of UserID's key; false when there is none. Any thread.
  bool isValid(const std::string& UserID, std::string_view Key, int32_t Sn);
  /// Number of keys held. Any thread.
  size_t Count() const;
  /// Window base of UserID's key, or -1 when there is none. Any thread.
  int64_t BaseOf(const std::string& UserID) const;

 private:
  mutable std::mutex _lock;
  std::unordered_map<std::string, std::unique_ptr<TIMLoginKey>> FHashMap;
};
