/*
 * Builds department path names in memory: both tables are loaded into maps, and each item then
 * climbs the superid links from its own department upwards.
 */
#include "org/Department.h"

#include <map>
#include <set>
#include <utility>

namespace tessaloy {

TJson TDepartment::GetDeptRecursiveInfo(TJson Items) {
  if (!Items.is_array()) return NewJsonArray();
  TDbQuery q = FQryPool.Pop();
  const TDbResult depts = q.Open("SELECT deptid, superid, caption, companyid FROM dept");
  const TDbResult companys = q.Open("SELECT companyid, caption FROM company");
  q.Release();

  using TKey = std::pair<std::string, int64_t>;
  std::map<TKey, TNewDeptRec> byId;
  for (size_t i = 0; i < depts.RowCount(); ++i) {
    TNewDeptRec d{depts.Text(i, 0), depts.Text(i, 1), depts.Text(i, 2), depts.Int(i, 3)};
    // The company is part of the key, so equal deptids in two companies stay apart. For a repeated
    // key the first row is kept.
    byId.emplace(TKey{d.deptid, d.companyid}, std::move(d));
  }
  std::map<int64_t, std::string> captions;
  for (size_t i = 0; i < companys.RowCount(); ++i) captions.emplace(companys.Int(i, 0), companys.Text(i, 1));

  for (TJson& item : Items) {
    if (!item.is_object()) continue;
    const int64_t eid = JsonInt(item, "eid", 0);
    std::string path;
    std::set<TKey> seen;
    TKey at{JsonText(item, "deptid"), eid};
    for (auto it = byId.find(at); it != byId.end() && seen.insert(at).second; it = byId.find(at)) {
      // Climbing from Team to Sales turns "/Team" into "/Sales/Team". An unknown deptid never
      // enters the loop and leaves the company caption alone.
      path = "/" + it->second.caption + path;
      at = TKey{it->second.superid, it->second.companyid};
    }
    auto c = captions.find(eid);
    item["deptname"] = (c == captions.end() ? std::string() : c->second) + path;
  }
  return Items;
}

}  // namespace tessaloy
