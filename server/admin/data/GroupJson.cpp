/*
 * Answers read-only questions on a pooled query object and returns the rows as ASCII JSON text.
 */
#include "GroupJson.h"

#include "org/ViewsDetail.h"

std::string TGroupJson::GetViewsDetail(const std::string& ViewId) {
  if (ViewId.empty()) return {};
  TDbQuery q = FEnv.Qry->Pop();
  const TJson view = ReadViewsDetail(q, ViewIdOfText(ViewId));
  // A view that does not exist carries no companyid, so it passes this test and is answered as
  // empty instead of refused.
  if (!FScope.AllCompanies() && view.contains("companyid") && JsonInt(view, "companyid") != FScope.CompanyId)
    throw EAdminError(kNoRightText);
  return JsonToAscii(view);
}

std::string TGroupJson::GetDeptEmployee(const std::string& DeptId, const std::string& CompanyId, const std::string&) {
  std::string sql =
      "SELECT d.userid, e.realname FROM deptemp d LEFT JOIN employee e ON e.userid = d.userid WHERE d.companyid = ?";
  TDbParams params{ViewIdOfText(CompanyId)};
  // The condition and its parameter are added together, which keeps placeholders and values in
  // step.
  if (!DeptId.empty()) {
    sql += " AND d.deptid = ?";
    params.emplace_back(DeptId);
  }
  sql += " ORDER BY d.sortnum, e.realname, d.userid";
  TDbQuery q = FEnv.Qry->Pop();
  const TDbResult r = q.Open(sql, params);
  TJson list = NewJsonArray();
  for (size_t i = 0; i < r.RowCount(); ++i) list.push_back({{"id", r.Int(i, 0)}, {"nm", r.Text(i, 1)}});
  TJson answer = NewJsonObject();
  answer["employee"] = std::move(list);
  return JsonToAscii(answer);
}
