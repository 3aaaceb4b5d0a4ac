/*
 * Counts each userid in deptemp once, however many rows it has.
 */
#include "employee/Employee.h"

int32_t TEmployee::GetUserTotal() {
  TDbQuery q = FQryPool.Pop();
  TDbResult r = q.Open("SELECT COUNT(DISTINCT userid) AS usertotal FROM deptemp");
  return r.Empty() ? 0 : static_cast<int32_t>(r.Int(0, 0));
}
