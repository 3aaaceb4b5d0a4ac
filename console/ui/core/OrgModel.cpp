#include "console/ui/core/OrgModel.h"

namespace corlane {

std::string DeptKey(int32_t Eid, std::string_view Bm) {
  std::string k = std::to_string(Eid);
  k += '_';
  k += Bm;
  return k;
}

std::string EmpKey(int32_t Eid, std::string_view DeptId, int32_t UserId) {
  return DeptKey(Eid, DeptId) + "_" + std::to_string(UserId);
}

std::string CompanyUserKey(int32_t Eid, int32_t UserId) { return std::to_string(Eid) + "_" + std::to_string(UserId); }

TOrgModel::~TOrgModel() { Clear(); }

TDepartment* TOrgModel::NewDepartment() {
  auto d = std::make_unique<TDepartment>();
  TDepartment* p = d.get();
  FDepartments.emplace(p, std::move(d));
  return p;
}

TEmployee* TOrgModel::NewEmployee() {
  auto e = std::make_unique<TEmployee>();
  TEmployee* p = e.get();
  FEmployees.emplace(p, std::move(e));
  return p;
}

TRoleUser* TOrgModel::NewRoleUser() {
  auto u = std::make_unique<TRoleUser>();
  TRoleUser* p = u.get();
  FRoleUsers.emplace(p, std::move(u));
  return p;
}

void TOrgModel::FreeDepartment(TDepartment* D) { FDepartments.erase(D); }
void TOrgModel::FreeEmployee(TEmployee* E) { FEmployees.erase(E); }
void TOrgModel::FreeRoleUser(TRoleUser* U) { FRoleUsers.erase(U); }

void TOrgModel::Clear() {
  CompanyList.clear();
  DepartmentList.clear();
  DepartmentHash.clear();
  DepartmentTree.clear();
  DepartmentTreeHash.clear();
  TreeMade = false;
  EmpList.clear();
  EmpHash.clear();
  DeptLoadedHash.clear();
  UserList.clear();
  UserHash.clear();
  CompanyUserList.clear();
  CompanyUserHash.clear();
  CompanyRoleList.clear();
  UserRoleList.clear();
  ViewUserRightHash.clear();
  FDepartments.clear();
  FEmployees.clear();
  FRoleUsers.clear();
}

TDepartment* TOrgModel::Company(int32_t Eid) const {
  for (TDepartment* c : CompanyList)
    if (c->eid == Eid) return c;
  return nullptr;
}

TDepartment* TOrgModel::Department(int32_t Eid, std::string_view Bm) const {
  auto it = DepartmentHash.find(DeptKey(Eid, Bm));
  return it == DepartmentHash.end() ? nullptr : it->second;
}

}  // namespace corlane
