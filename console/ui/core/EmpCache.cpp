#include "console/ui/core/EmpCache.h"

#include <vector>

namespace corlane {

void DropEmployees(TOrgModel& M, const std::function<bool(const TEmployee&)>& Which) { M.DropEmployees(Which); }

void MoveDeptEmployees(TOrgModel& M, int32_t Eid, const std::string& From, const std::string& To) {
  if (From == To) return;
  // A user cached under To already keeps that record.
  for (TEmployee* e : std::vector<TEmployee*>(M.EmpList))
    if (e->companyid == Eid && e->deptid == From) M.MoveEmployee(e, Eid, To);
  M.ForgetDeptLoad(DeptKey(Eid, From));
}

}  // namespace corlane
