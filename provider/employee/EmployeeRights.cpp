// Rights and limits of a user's roles in one company.
#include <unordered_map>
#include <unordered_set>

#include "IdList.h"
#include "employee/Employee.h"
#include "log/SysLog.h"

namespace tessaloy {

// Both arrays are set first, so a caller finds them even when an id is not a number or the user
// has no role. In those cases the role file is not written either.
void TEmployee::GetUserRoleAndRight(const std::string& CompanyId, const std::string& UserId, TJson& Answer) {
  Answer["right"] = NewJsonArray();
  Answer["count"] = NewJsonArray();
  const auto company = DecimalId(CompanyId), user = DecimalId(UserId);
  if (!company || !user) return;

  TDbQuery q = FQryPool.Pop();
  const TDbResult roleRows =
      q.Open("SELECT DISTINCT roleid FROM emp_role WHERE userid = ? AND companyid = ? ORDER BY roleid", {*user, *company});
  if (roleRows.Empty()) return;
  std::vector<int64_t> roles;
  for (size_t i = 0; i < roleRows.RowCount(); ++i) roles.push_back(roleRows.Int(i, 0));

  // Both members exist by now, so fetching "count" later inserts nothing into Answer and this
  // reference stays valid.
  TJson& rights = Answer["right"];
  // Two roles may grant the same right; the first occurrence is kept and the order of the query
  // preserved.
  std::unordered_set<int64_t> seen;
  const TDbResult rightRows = OpenForIds(q, "SELECT rightid FROM role_right WHERE companyid = ? AND roleid IN ", roles,
                                         " ORDER BY roleid, rightid", {*company});
  for (size_t i = 0; i < rightRows.RowCount(); ++i)
    if (seen.insert(rightRows.Int(i, 0)).second) rights.push_back(rightRows.Int(i, 0));

  // One slot per limit key, holding the rvalue of its largest value (the first on a tie).
  TJson& count = Answer["count"];
  std::unordered_map<std::string, TLimitObj> limits;
  const TDbResult limitRows = OpenForIds(q, "SELECT rvalue FROM role_limit WHERE companyid = ? AND roleid IN ", roles,
                                         " ORDER BY roleid, id", {*company});
  for (size_t i = 0; i < limitRows.RowCount(); ++i) {
    const std::string& rvalue = limitRows.Text(i, 0);
    const size_t colon = rvalue.find(':');
    // "a:5" gives key "a" and value 5. Without a colon the whole text is the key and the value is
    // 0.
    const std::string key = rvalue.substr(0, colon);
    const int64_t value = colon == std::string::npos ? 0 : JsonToInt(TJson(rvalue.substr(colon + 1)));
    auto it = limits.find(key);
    if (it == limits.end()) {
      // The size before the append is the index of the new slot. The rows "a:5", "b:2", "a:9" end
      // as ["a:9", "b:2"], since 9 exceeds 5 and overwrites slot 0.
      limits.emplace(key, TLimitObj{count.size(), value});
      count.push_back(rvalue);
    } else if (value > it->second.iValue) {
      it->second.iValue = value;
      count[it->second.index] = rvalue;
    }
  }
  // Gives the query object back before the file is written, so slow disk work does not hold it.
  q.Release();

  const std::string file = *FFiles.RoleFile(CompanyId, UserId);
  if (!ReplaceFile(file, JsonToAscii(Answer))) SysLog().LogByTime("TEmployee.GetUserRoleAndRight: cannot write " + file);
}

}  // namespace tessaloy
