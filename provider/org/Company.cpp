/*
 * Lists the companies in id order as JSON objects; an empty table gives an empty array.
 */
#include "org/Company.h"

namespace tessaloy {

TJson TCompany::SearchCompanysInfo() {
  TDbQuery q = FQryPool.Pop();
  const TDbResult r = q.Open("SELECT companyid, caption FROM company ORDER BY companyid");
  TJson list = NewJsonArray();
  for (size_t i = 0; i < r.RowCount(); ++i) list.push_back({{"id", r.Int(i, 0)}, {"caption", r.Text(i, 1)}});
  return list;
}

}  // namespace tessaloy
