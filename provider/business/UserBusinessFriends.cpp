// Contact details of listed users.
#include "IdList.h"
#include "business/UserBusiness.h"
#include "log/SysLog.h"

namespace tessaloy {

namespace {
// Serves both methods below, which pass distinct ids and never an empty list. An id without an
// employee row is left out of the result.
TJson FriendItems(TQryPool& Pool, const std::vector<int64_t>& Ids) {
  TDbQuery q = Pool.Pop();
  // ORDER BY sorts within one statement only; with more than kInListChunk ids, the whole list
  // stays sorted because OpenForIds hands out the ids in ascending order.
  const TDbResult r =
      OpenForIds(q, "SELECT userid, realname, mobile, telphone, mail FROM employee WHERE userid IN ", Ids, " ORDER BY userid");
  TJson list = NewJsonArray();
  for (size_t i = 0; i < r.RowCount(); ++i)
    list.push_back({{"id", r.Int(i, 0)},
                    {"nm", r.Text(i, 1)},
                    {"mobile", r.Text(i, 2)},
                    {"telphone", r.Text(i, 3)},
                    {"mail", r.Text(i, 4)},
                    {"exkey", r.Text(i, 0)}});
  return list;
}
}  // namespace

std::string TUserBusiness::GetUserFriend(const TJson& UserIds) {
  SysLog().LogByTime("GetFriendsDetail, userobj: " + JsonToAscii(UserIds));
  const std::vector<int64_t> ids = DecimalIdsOfJson(UserIds);
  // Leaves before a query is taken from the pool, and the empty text differs from an answer whose
  // "employee" array is empty.
  if (ids.empty()) return {};
  TJson answer = NewJsonObject();
  answer["employee"] = FriendItems(FQryPool, ids);
  std::string text = JsonToAscii(answer);
  SysLog().LogByTime("GetUserFriend:" + text);
  return text;
}

std::optional<TJson> TUserBusiness::GetFriendBase(const std::string& UserIdList) {
  const std::vector<int64_t> ids = DecimalIdsOfCommaText(UserIdList);
  if (ids.empty()) return std::nullopt;
  TJson list = FriendItems(FQryPool, ids);
  SysLog().LogByTime("GetFriendBase:" + JsonToAscii(list));
  return list;
}

}  // namespace tessaloy
