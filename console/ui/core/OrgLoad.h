#pragma once
// The login load's answers as model records: parsed anywhere (the load parses off the main
// thread), entered one element at a time on the main thread (so the load can work in slices).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/SuperObjectEx.h"
#include "console/ui/core/CommonObj.h"

namespace corlane {

struct TCompanyItem {
  int32_t id = 0;
  std::string cn;
};
struct TDeptItem {
  std::string deptid, superid, caption;
  int32_t sortnum = 0;
};
struct TUserItem {
  int32_t id = 0;
  std::string um, rm;
};
struct TEmpItem {
  int32_t id = 0, sort = 0;
  std::string um, rm;
};

/// {"company":[{"id","cn"}]}; empty or unreadable text gives none. Any thread.
std::vector<TCompanyItem> ParseCompanyAnswer(std::string_view Text);
/// [{"deptid","superid","caption","sortnum"}]. Any thread.
std::vector<TDeptItem> ParseDepartmentStream(std::string_view Text);
/// [{"id","um","rm"}]. Any thread.
std::vector<TUserItem> ParseUsersStream(std::string_view Text);
/// [{"id","sort","um","rm"}]. Any thread.
std::vector<TEmpItem> ParseEmployeeStream(std::string_view Text);

/// Appends each company (tag 1) to CompanyList.
void AddCompanies(TOrgModel& M, const std::vector<TCompanyItem>& Items);
/// One department (tag 2) into DepartmentList and DepartmentHash (kept when its key is there).
void AddDepartment(TOrgModel& M, int32_t Eid, const TDeptItem& Item);
/// One user into the directory: once per user id, once per company and user.
void AddCompanyUser(TOrgModel& M, int32_t Eid, const TUserItem& Item);
/// One member of a department into EmpList and EmpHash; nil when the key was there.
TEmployee* AddDeptEmployee(TOrgModel& M, int32_t Eid, const std::string& DeptId, const TEmpItem& Item);

/// A role row of a "roles" or "emp_role" answer ("roleid", "caption", "userid", "companyid").
std::unique_ptr<TRole> RoleFromRow(const TJson& Row);

/// The whole answers at once (what the slices of the load do, for other callers).
void GetCompanyInfoByeidResponse(TOrgModel& M, std::string_view compjson);
void GetDepartmentInfoStreamResp(TOrgModel& M, std::string_view aStream, int32_t eid, const TGauge& pb = {});
void GetUserInfoStreamRespon(TOrgModel& M, std::string_view astream, int32_t eid, const TGauge& pb = {});

}  // namespace corlane
