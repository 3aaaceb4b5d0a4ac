/*
 * Each method holds the one lock throughout, so checking a ticket and marking its number used are
 * one step, and a key cannot be dropped during its check.
 */
#include "login/IMLoginKeyMap.h"

bool TIMLoginKeyMap::AddLoginKey(const std::string& UserID, const std::string& Password) {
  std::lock_guard<std::mutex> guard(_lock);
  // Needed because emplace leaves an existing entry as it is; the new key must start with no
  // number used.
  FHashMap.erase(UserID);
  if (UserID.empty() || Password.empty()) return false;
  FHashMap.emplace(UserID, std::make_unique<TIMLoginKey>(UserID, Password));
  return true;
}

void TIMLoginKeyMap::RemoveLoginKey(const std::string& UserID) {
  std::lock_guard<std::mutex> guard(_lock);
  FHashMap.erase(UserID);
}

bool TIMLoginKeyMap::isValid(const std::string& UserID, std::string_view Key, int32_t Sn) {
  std::lock_guard<std::mutex> guard(_lock);
  auto it = FHashMap.find(UserID);
  return it != FHashMap.end() && it->second->isValid(Key, Sn);
}

size_t TIMLoginKeyMap::Count() const {
  std::lock_guard<std::mutex> guard(_lock);
  return FHashMap.size();
}

int64_t TIMLoginKeyMap::BaseOf(const std::string& UserID) const {
  std::lock_guard<std::mutex> guard(_lock);
  auto it = FHashMap.find(UserID);
  return it == FHashMap.end() ? -1 : it->second->Base;
}
