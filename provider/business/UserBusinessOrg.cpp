// The organisation queries of the exports: companies and views, view detail, trees, members.
#include <algorithm>
#include <numeric>
#include <vector>

#include "IdList.h"
#include "business/UserBusiness.h"
#include "log/SysLog.h"
#include "org/GetCompanyAndView.h"
#include "org/ViewsDetail.h"

namespace tessaloy {

namespace {
// An id that is not a number is -1, which names nothing.
int64_t IdOrMinusOne(const std::string& Text) { return DecimalId(Text).value_or(-1); }

// Logs the very text it returns, so the log shows what the caller was given.
std::string Answer(const char* LogPrefix, const TJson& Value) {
  std::string text = JsonToAscii(Value);
  SysLog().LogByTime(LogPrefix + text);
  return text;
}

// Reads the columns by position: a statement whose rows come here must select deptid, caption,
// superid and sortnum in this order.
TJson DeptItem(const TDbResult& r, size_t i) {
  return {{"id", r.Text(i, 0)}, {"name", r.Text(i, 1)}, {"parent", r.Text(i, 2)}, {"sortnum", r.Int(i, 3)}};
}
}  // namespace

std::string TUserBusiness::GetCompanysAndViews(const std::string& UserId) {
  TGetCompanyAndView views(FQryPool, IdOrMinusOne(UserId));
  return Answer(" GetCompanysAndViews:", views.GetSuperObject());
}

std::string TUserBusiness::GetViewsDetail(const std::string& ViewId) {
  // An empty id ends here without a query or a log line.
  if (ViewId.empty()) return {};
  TDbQuery q = FQryPool.Pop();
  return Answer("GetViewsDetail:", ReadViewsDetail(q, ViewIdOfText(ViewId)));
}

std::string TUserBusiness::GetCompanyTree(const std::string& CompanyId, const std::string&) {
  const int64_t company = IdOrMinusOne(CompanyId);
  TDbQuery q = FQryPool.Pop();
  // Sorted here: the server would sort the rows with their captions, several times slower.
  const TDbResult depts = q.Open("SELECT deptid, caption, superid, sortnum FROM dept WHERE companyid = ?", {company});
  const TDbResult c = q.Open("SELECT caption FROM company WHERE companyid = ?", {company});
  // Row indexes are sorted instead of the rows. With sort numbers 30, 10 and 20 the order goes
  // from 0, 1, 2 to 1, 2, 0.
  std::vector<size_t> order(depts.RowCount());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const int64_t sa = depts.Int(a, 3), sb = depts.Int(b, 3);
    // Equal sort numbers fall back to the department id, compared as text, so "10" comes before
    // "9". Without this second key, std::sort could leave such departments in any order.
    return sa != sb ? sa < sb : depts.Text(a, 0) < depts.Text(b, 0);
  });
  TJson answer = NewJsonObject();
  TJson& list = answer["dept"] = NewJsonArray();
  for (size_t i : order) list.push_back(DeptItem(depts, i));
  // Leaving both keys out lets a client tell an unknown company from one that has no departments.
  if (!c.Empty()) {
    answer["companyid"] = company;
    answer["companyname"] = c.Text(0, 0);
  }
  return Answer("GetCompanyTree:", answer);
}

std::string TUserBusiness::GetDeptTree(const std::string& DeptId, const std::string& CompanyId, const std::string&) {
  const int64_t company = IdOrMinusOne(CompanyId);
  TDbQuery q = FQryPool.Pop();
  // DeptId is bound as the text it came as, so unlike the company id it need not be a number. When
  // nothing matches, both arrays are still present and empty.
  const TDbResult dept =
      q.Open("SELECT deptid, caption, superid, sortnum FROM dept WHERE companyid = ? AND deptid = ?", {company, DeptId});
  // Finds only the members listed under this department itself; those of its child departments are
  // not included.
  const TDbResult members =
      q.Open("SELECT userid, deptid, sortnum FROM deptemp WHERE companyid = ? AND deptid = ? ORDER BY sortnum, userid",
             {company, DeptId});
  TJson answer = NewJsonObject();
  TJson& list = answer["dept"] = NewJsonArray();
  for (size_t i = 0; i < dept.RowCount(); ++i) list.push_back(DeptItem(dept, i));
  // The department array is complete before this second key is added, so the reference list is no
  // longer used once answer grows.
  TJson& rows = answer["employeeanddept"] = NewJsonArray();
  for (size_t i = 0; i < members.RowCount(); ++i)
    rows.push_back({{"ud", members.Int(i, 0)}, {"dd", members.Text(i, 1)}, {"sn", members.Int(i, 2)}});
  return Answer("GetDeptTree:", answer);
}

std::string TUserBusiness::GetDeptEmployee(const std::string& DeptId, const std::string& CompanyId, const std::string&) {
  const int64_t company = IdOrMinusOne(CompanyId);
  std::string sql =
      "SELECT e.userid, e.realname, e.mobile, e.mail, e.telphone FROM deptemp d JOIN employee e ON e.userid = d.userid "
      "WHERE d.companyid = ?";
  // The parameters must follow the order of the placeholders: the company first, then the
  // department if its condition is appended.
  TDbParams params{company};
  // Without this condition an employee listed in several departments of the company appears once
  // for each of them, as the join gives a row per deptemp entry.
  if (!DeptId.empty()) {
    sql += " AND d.deptid = ?";
    params.emplace_back(DeptId);
  }
  sql += " ORDER BY d.sortnum, e.realname, e.userid";
  TDbQuery q = FQryPool.Pop();
  const TDbResult r = q.Open(sql, params);
  TJson answer = NewJsonObject();
  TJson& list = answer["employee"] = NewJsonArray();
  for (size_t i = 0; i < r.RowCount(); ++i)
    list.push_back({{"id", r.Int(i, 0)},
                    {"nm", r.Text(i, 1)},
                    {"mobile", r.Text(i, 2)},
                    {"mail", r.Text(i, 3)},
                    {"telphone", r.Text(i, 4)}});
  return Answer("GetDeptEmployee:", answer);
}

std::string TUserBusiness::GetEmployeesByDeptEID(const std::string& Data) {
  TJson items = ParseJson(Data);
  // JSON of another kind is treated as an empty list, so the answer is an empty array and not an
  // error.
  if (!items.is_array()) items = NewJsonArray();
  TDbQuery q = FQryPool.Pop();
  // The items are changed in place, so their order and their other fields come back to the caller.
  // Each object item costs one statement, all on the same pooled query.
  for (TJson& item : items) {
    // An item that is not an object stays in the answer as it came.
    if (!item.is_object()) continue;
    const TDbResult r = q.Open("SELECT userid FROM deptemp WHERE companyid = ? AND deptid = ? ORDER BY userid",
                               {int64_t{JsonInt(item, "eid", 0)}, JsonText(item, "id")});
    TJson ids = NewJsonArray();
    for (size_t i = 0; i < r.RowCount(); ++i) ids.push_back(r.Int(i, 0));
    // Set even when the department has no members, as an empty array, and it replaces a "bds" the
    // client may have sent.
    item["bds"] = std::move(ids);
  }
  return Answer("GetEmployeesByDeptEID:", items);
}

}  // namespace tessaloy
