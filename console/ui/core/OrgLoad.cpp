#include "console/ui/core/OrgLoad.h"

#include "base/SuperObjectEx.h"
#include "base/TextUtils.h"

namespace {
TJson ParseArray(std::string_view Text) {
  if (TrimString(Text).empty()) return TJson::array();
  TJson j = ParseJson(Text);
  return j.is_array() ? j : TJson::array();
}
}  // namespace

std::vector<TCompanyItem> ParseCompanyAnswer(std::string_view Text) {
  std::vector<TCompanyItem> out;
  if (TrimString(Text).empty()) return out;
  const TJson j = ParseJson(Text);
  if (!j.is_object() || !j.contains("company") || !j["company"].is_array()) return out;
  for (const TJson& c : j["company"]) {
    if (!c.is_object()) continue;
    out.push_back({JsonInt(c, "id"), JsonText(c, "cn")});
  }
  return out;
}

std::vector<TDeptItem> ParseDepartmentStream(std::string_view Text) {
  std::vector<TDeptItem> out;
  const TJson a = ParseArray(Text);
  out.reserve(a.size());
  for (const TJson& d : a) {
    if (!d.is_object()) continue;
    out.push_back({JsonText(d, "deptid"), JsonText(d, "superid"), JsonText(d, "caption"), JsonInt(d, "sortnum")});
  }
  return out;
}

std::vector<TUserItem> ParseUsersStream(std::string_view Text) {
  std::vector<TUserItem> out;
  const TJson a = ParseArray(Text);
  out.reserve(a.size());
  for (const TJson& u : a) {
    if (!u.is_object()) continue;
    out.push_back({JsonInt(u, "id"), JsonText(u, "um"), JsonText(u, "rm")});
  }
  return out;
}

std::vector<TEmpItem> ParseEmployeeStream(std::string_view Text) {
  std::vector<TEmpItem> out;
  const TJson a = ParseArray(Text);
  out.reserve(a.size());
  for (const TJson& u : a) {
    if (!u.is_object()) continue;
    out.push_back({JsonInt(u, "id"), JsonInt(u, "sort"), JsonText(u, "um"), JsonText(u, "rm")});
  }
  return out;
}

void AddCompanies(TOrgModel& M, const std::vector<TCompanyItem>& Items) {
  for (const TCompanyItem& c : Items) {
    TDepartment* d = M.NewDepartment();
    d->name = c.cn;
    d->eid = c.id;
    d->tag = 1;
    M.CompanyList.push_back(d);
  }
}

void AddDepartment(TOrgModel& M, int32_t Eid, const TDeptItem& Item) {
  const std::string key = DeptKey(Eid, Item.deptid);
  if (M.DepartmentHash.count(key)) return;
  TDepartment* d = M.NewDepartment();
  d->name = Item.caption;
  d->eid = Eid;
  d->superbm = Item.superid;
  d->sortnumber = Item.sortnum;
  d->bm = Item.deptid;
  d->tag = 2;
  M.DepartmentList.push_back(d);
  M.DepartmentHash.emplace(key, d);
}

void AddCompanyUser(TOrgModel& M, int32_t Eid, const TUserItem& Item) {
  auto make = [&] {
    TRoleUser* u = M.NewRoleUser();
    u->userid = Item.id;
    u->username = Item.um;
    u->realname = Item.rm;
    u->eid = Eid;
    return u;
  };
  if (const std::string k = std::to_string(Item.id); !M.UserHash.count(k)) {
    TRoleUser* u = make();
    M.UserList.push_back(u);
    M.UserHash.emplace(k, u);
  }
  if (const std::string k = CompanyUserKey(Eid, Item.id); !M.CompanyUserHash.count(k)) {
    TRoleUser* u = make();
    M.CompanyUserList.push_back(u);
    M.CompanyUserHash.emplace(k, u);
  }
}

TEmployee* AddDeptEmployee(TOrgModel& M, int32_t Eid, const std::string& DeptId, const TEmpItem& Item) {
  const std::string key = EmpKey(Eid, DeptId, Item.id);
  if (M.EmpHash.count(key)) return nullptr;
  TEmployee* e = M.NewEmployee();
  e->companyid = Eid;
  e->deptid = DeptId;
  e->userid = Item.id;
  e->powerid = Item.sort;
  e->username = Item.um;
  e->realname = Item.rm;
  M.EmpHash.emplace(key, e);
  M.EmpList.push_back(e);
  return e;
}

void GetCompanyInfoByeidResponse(TOrgModel& M, std::string_view compjson) { AddCompanies(M, ParseCompanyAnswer(compjson)); }

void GetDepartmentInfoStreamResp(TOrgModel& M, std::string_view aStream, int32_t eid, const TGauge& pb) {
  if (pb) pb(0);
  const auto items = ParseDepartmentStream(aStream);
  for (size_t i = 0; i < items.size(); ++i) {
    AddDepartment(M, eid, items[i]);
    if (pb) pb(static_cast<int>((i * 100 + items.size() / 2) / items.size()));
  }
  if (pb && !items.empty()) pb(100);
}

void GetUserInfoStreamRespon(TOrgModel& M, std::string_view astream, int32_t eid, const TGauge& pb) {
  if (pb) pb(3);
  const auto items = ParseUsersStream(astream);
  for (size_t i = 0; i < items.size(); ++i) {
    AddCompanyUser(M, eid, items[i]);
    if (pb) pb(std::min(100, static_cast<int>(i * 100 / items.size()) + 3));
  }
}
