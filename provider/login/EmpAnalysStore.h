#pragma once
// Login analysis: builds the analysis records of logins and last-active notices when the
// table emp_analyse exists; stores nothing.
#include "base/SuperObjectEx.h"
#include "db/QryPool.h"

namespace tessaloy {

struct TAnalys {
  TJson UserObj;
};

class TEmpAnalysStore {
 public:
  /// Looks for table emp_analyse once.
  explicit TEmpAnalysStore(TQryPool& qryPool);
  /// {"userid", "companyid", "realname"}. Any thread.
  void SaveEmpAnalysMessage(const TJson& obj);
  /// {"userid", "lastactive"}. Any thread.
  void SaveEmpAnalysLastActive(const TJson& obj);
  bool TableExists() const { return FTabeExist; }

 private:
  bool FTabeExist = false;
};

}  // namespace tessaloy
