/*
 * Keeps the login rows in a shared table that is replaced whole and not edited. Readers take a
 * shared pointer through Current and can go on using their table after a swap. Loads run under
 * FLoadLock, and FSwapLock is taken inside it just for the short exchange.
 */
#include "login/LoginCache.h"

#include <fmt/format.h>

namespace tessaloy {

namespace {
constexpr const char* kLoadSql =
    "SELECT DISTINCT a.userid, a.username, a.password, a.realname, a.mobile, a.mail, b.companyid "
    "FROM employee a JOIN deptemp b ON a.userid = b.userid";
}

// Company 7 and user "ann" give "7_ann", so a user of two companies has two entries.
std::string TLoginCache::Key(int32_t companyId, std::string_view userName) { return fmt::format("{}_{}", companyId, userName); }

std::shared_ptr<const TLoginCache::TUserMap> TLoginCache::Current() const {
  std::lock_guard g(FSwapLock);
  return FUsers;
}

size_t TLoginCache::Count() const {
  auto users = Current();
  return users ? users->size() : 0;
}

void TLoginCache::Clear() {
  // Declared before the guard, so it is destroyed after the unlock and a large table is not freed
  // while readers wait. FCreated stays set, so a later Reload fills the cache again.
  std::shared_ptr<const TUserMap> old;
  std::lock_guard g(FSwapLock);
  old.swap(FUsers);
}

std::shared_ptr<const TLoginCache::TUserMap> TLoginCache::LoadUserCache() {
  TDbQuery q = FQryPool.Pop();
  TDbResult rows = q.Open(kLoadSql);
  q.Release();
  auto users = std::make_shared<TUserMap>();
  users->reserve(rows.RowCount());
  for (size_t r = 0; r < rows.RowCount(); ++r) {
    TUserInfor u;
    u.UserID = static_cast<int32_t>(rows.Int(r, 0));
    u.UserName = rows.Text(r, 1);
    u.PassWord = rows.Text(r, 2);
    u.RealName = rows.Text(r, 3);
    u.Mobile = rows.Text(r, 4);
    u.Mail = rows.Text(r, 5);
    u.CompanyID = static_cast<int32_t>(rows.Int(r, 6));
    (*users)[Key(u.CompanyID, u.UserName)] = std::move(u);
  }
  return users;
}

void TLoginCache::InitWhenAbsent() {
  std::lock_guard load(FLoadLock);
  if (Current()) return;  // another caller loaded it meanwhile
  // The query runs without FSwapLock, so lookups are not held up by the database.
  auto users = LoadUserCache();
  std::lock_guard g(FSwapLock);
  FUsers = std::move(users);
  FCreated = true;
}

void TLoginCache::Reload() {
  std::lock_guard load(FLoadLock);
  {
    std::lock_guard g(FSwapLock);
    if (!FCreated) return;
  }
  auto users = LoadUserCache();
  std::shared_ptr<const TUserMap> old;
  std::lock_guard g(FSwapLock);
  old = std::exchange(FUsers, std::move(users));
}

}  // namespace tessaloy
