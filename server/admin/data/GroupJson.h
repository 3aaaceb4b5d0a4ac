#pragma once
// TGroupJson: the two organisation questions the administration data server answers
// itself: the detail of one view and the members of a company or department.
#include <string>

#include "AdminEnv.h"

class TGroupJson {
 public:
  TGroupJson(const TAdminDataEnv& Env, const TManagerScope& Scope) : FEnv(Env), FScope(Scope) {}

  /// The view with its rights and nodes as escaped JSON text ({"rights": [], "nodes": []}
  /// for a view that does not exist); empty for an empty id. A view of another company is
  /// refused (EAdminError) to a manager of one company.
  std::string GetViewsDetail(const std::string& ViewId);
  /// {"employee": [{"id", "nm"}]}: the memberships of the company (of one department when
  /// DeptId is not empty) by sortnum, then realname; a membership without an employee row
  /// is listed with an empty "nm".
  std::string GetDeptEmployee(const std::string& DeptId, const std::string& CompanyId, const std::string& ViewId);

 private:
  TAdminDataEnv FEnv;
  TManagerScope FScope;
};
