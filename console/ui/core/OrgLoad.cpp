#include "console/ui/core/OrgLoad.h"

#include "base/SuperObjectEx.h"
#include "base/TextUtils.h"

namespace {
// The load's arrays are large: parsed without the order-keeping object and the per-event
// depth callback of the heads' parser (nlohmann's parser keeps its own stack, so nesting
// costs no recursion).
using TFast = nlohmann::json;

TFast ParseArray(std::string_view Text) {
  if (TrimString(Text).empty()) return TFast::array();
  TFast j = TFast::parse(Text.begin(), Text.end(), nullptr, false);
  return j.is_array() ? j : TFast::array();
}

std::string FText(const TFast& O, const char* Name) {
  auto it = O.find(Name);
  if (it == O.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
  if (it->is_null()) return {};
  return it->dump();
}

int32_t FInt(const TFast& O, const char* Name) {
  auto it = O.find(Name);
  if (it == O.end()) return 0;
  if (it->is_number_integer()) return static_cast<int32_t>(it->get<int64_t>());
  if (it->is_number()) return static_cast<int32_t>(it->get<double>());
  if (it->is_string()) {
    const std::string t = TrimString(it->get<std::string>());
    const bool neg = !t.empty() && t[0] == '-';
    if (t.size() < 11 && IsDecimalText(neg ? t.substr(1) : t)) return static_cast<int32_t>(std::stol(t));
  }
  return 0;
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
  const TFast a = ParseArray(Text);
  out.reserve(a.size());
  for (const TFast& d : a) {
    if (!d.is_object()) continue;
    out.push_back({FText(d, "deptid"), FText(d, "superid"), FText(d, "caption"), FInt(d, "sortnum")});
  }
  return out;
}

std::vector<TUserItem> ParseUsersStream(std::string_view Text) {
  std::vector<TUserItem> out;
  const TFast a = ParseArray(Text);
  out.reserve(a.size());
  for (const TFast& u : a) {
    if (!u.is_object()) continue;
    out.push_back({FInt(u, "id"), FText(u, "um"), FText(u, "rm")});
  }
  return out;
}

std::vector<TEmpItem> ParseEmployeeStream(std::string_view Text) {
  std::vector<TEmpItem> out;
  const TFast a = ParseArray(Text);
  out.reserve(a.size());
  for (const TFast& u : a) {
    if (!u.is_object()) continue;
    out.push_back({FInt(u, "id"), FInt(u, "sort"), FText(u, "um"), FText(u, "rm")});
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
