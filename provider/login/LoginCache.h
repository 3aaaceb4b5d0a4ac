#pragma once
// The login cache: "<companyid>_<username>" to the user's login row. A load builds a new
// table aside and then replaces the current one whole, so a lookup sees the old table or
// the new one, never a half-built one.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "db/QryPool.h"
#include "login/UserInfor.h"

namespace tessaloy {

class TLoginCache {
 public:
  using TUserMap = std::unordered_map<std::string, TUserInfor>;

  explicit TLoginCache(TQryPool& qryPool) : FQryPool(qryPool) {}

  static std::string Key(int32_t companyId, std::string_view userName);

  /// The current table; nullptr while the cache is absent. Any thread.
  std::shared_ptr<const TUserMap> Current() const;
  /// Empties the cache (the next cached login loads it again). Any thread.
  void Clear();
  /// Loads the table when it is absent; one load at a time. Throws on a database error. Any thread.
  void InitWhenAbsent();
  /// Loads the table again when the cache was ever created; one load at a time. Throws on a
  /// database error (the current table stays). Any thread.
  void Reload();
  /// Rows of the last load. Any thread.
  size_t Count() const;

 private:
  std::shared_ptr<const TUserMap> LoadUserCache();
  TQryPool& FQryPool;
  std::mutex FLoadLock;          // one load at a time
  mutable std::mutex FSwapLock;  // guards FUsers and FCreated only
  std::shared_ptr<const TUserMap> FUsers;
  bool FCreated = false;
};

}  // namespace tessaloy
