/*
 * Collects the employees within the manager's reach from the database, then walks their
 * friend-group files and adds the new user to the common group of each. AddFriendToUser is the
 * change applied to one file's JSON; it also builds the group where it is missing.
 */
#include "GroupFriend.h"

#include <vector>

#include "CommandDb.h"
#include "base/DecimalId.h"
#include "base/TextUtils.h"
#include "friends/FriendGroupFiles.h"
#include "log/SysLog.h"

int TGroupFriend::FindGroup(const char* Key, const std::string& Value, const TJson& Groups) {
  return JsonArrayIndexOf(Key, Value, Groups);
}

bool TGroupFriend::AddFriendToUser(TJson& Groups, const std::string& Member) {
  if (!Groups.is_array()) Groups = NewJsonArray();
  int at = FindGroup("nm", kCommonGroup, Groups);
  if (at < 0) {
    Groups.push_back({{"nm", kCommonGroup}, {"bd", NewJsonArray()}});
    at = static_cast<int>(Groups.size()) - 1;
  }
  // Taken after the push_back above, which may move the array's elements and leave an earlier
  // reference dangling.
  TJson& group = Groups[at];
  if (!group.contains("bd") || !group["bd"].is_array()) group["bd"] = NewJsonArray();
  // Entries are compared by their text, so a repeated run adds no second entry.
  for (const TJson& m : group["bd"])
    if (JsonToText(m) == Member) return false;
  group["bd"].push_back(Member);
  return true;
}

std::string TGroupFriend::InitUserFriend(const std::string& FrindId) {
  const std::string id = TrimString(FrindId);
  // The digit test comes before stoll, which would throw on other text.
  if (!IsDecimalId(id) || !FEnv.Friends) return "Fail";
  const int64_t user = std::stoll(id);
  std::vector<std::string> others;
  {
    TCommandDb db(FEnv, FScope, false);
    if (db.Open("SELECT COUNT(*) FROM employee WHERE userid = ?", {user}).Int(0, 0) == 0) return "Fail";
    try {
      db.RequireUsers({user});
    } catch (const EAdminError&) {
      return "Fail";
    }
    // A manager of one company reaches that company's employees only.
    TDbResult r = FScope.AllCompanies()
                      ? db.Open("SELECT userid FROM employee WHERE userid <> ? ORDER BY userid", {user})
                      : db.Open("SELECT DISTINCT userid FROM deptemp WHERE companyid = ? AND userid <> ? ORDER BY userid",
                                {int64_t{FScope.CompanyId}, user});
    others.reserve(r.RowCount());
    for (size_t i = 0; i < r.RowCount(); ++i) others.push_back(r.Text(i, 0));
  }  // the connection goes back before the files are walked
  // The lambda's result tells UpdateEach whether the groups changed. Files that could not be
  // written are counted in the log; they do not alter the answer.
  const std::vector<std::string> failed =
      FEnv.Friends->UpdateEach(others, [&](TJson& groups, bool) { return AddFriendToUser(groups, id); });
  if (!failed.empty()) SysLog().LogByTime("UserFriendInit: " + std::to_string(failed.size()) + " friend-group files not written");
  return "OK";
}
