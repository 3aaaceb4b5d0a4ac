#pragma once
// TDepartment: the full path names of departments, from the company down.
#include <cstdint>
#include <string>

#include "base/SuperObjectEx.h"
#include "db/QryPool.h"

namespace tessaloy {

/// One department row.
struct TNewDeptRec {
  std::string deptid, superid, caption;
  int64_t companyid = 0;
};

class TDepartment {
 public:
  explicit TDepartment(TQryPool& QryPool) : FQryPool(QryPool) {}
  /// Items: [{"eid", "deptid"}]; each object item gets "deptname": the company's caption,
  /// then "/" and the caption of each department from the top one down to the item's own.
  /// A superid chain that loops stops at the first department seen twice. Reads the dept
  /// and company tables once. Throws EDbError.
  TJson GetDeptRecursiveInfo(TJson Items);

 private:
  TQryPool& FQryPool;
};

}  // namespace tessaloy
