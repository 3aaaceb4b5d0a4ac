#include "console/ui/core/EmpCache.h"

#include <algorithm>

namespace corlane {

void DropEmployees(TOrgModel& M, const std::function<bool(const TEmployee&)>& Which) {
  auto& list = M.EmpList;
  auto keep = std::stable_partition(list.begin(), list.end(), [&](TEmployee* e) { return !Which(*e); });
  for (auto it = keep; it != list.end(); ++it) {
    TEmployee* e = *it;
    auto h = M.EmpHash.find(EmpKey(e->companyid, e->deptid, e->userid));
    if (h != M.EmpHash.end() && h->second == e) M.EmpHash.erase(h);
    M.FreeEmployee(e);
  }
  list.erase(keep, list.end());
}

void MoveDeptEmployees(TOrgModel& M, int32_t Eid, const std::string& From, const std::string& To) {
  if (From == To) return;
  DropEmployees(M, [&](const TEmployee& e) {
    return e.companyid == Eid && e.deptid == From && M.EmpHash.count(EmpKey(Eid, To, e.userid));
  });
  for (TEmployee* e : M.EmpList) {
    if (e->companyid != Eid || e->deptid != From) continue;
    M.EmpHash.erase(EmpKey(Eid, From, e->userid));
    e->deptid = To;
    M.EmpHash[EmpKey(Eid, To, e->userid)] = e;
  }
  M.DeptLoadedHash.erase(DeptKey(Eid, From));
}

}  // namespace corlane
