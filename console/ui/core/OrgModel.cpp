/*
 * Keeps the organisation's records in owning maps keyed by each record's address, and files plain
 * pointers to them in lists and string-keyed indexes. A record comes from a New call, gets its key
 * fields filled in, and only then goes to the matching Add call, which computes the key from those
 * fields. Where there is an index, Add tries it first and touches the list only if the key was
 * free, so both hold the same records. Removal unfiles a member from index and list as well as
 * destroying it, since the Free calls touch only the owning map.
 */
#include "console/ui/core/OrgModel.h"

#include <algorithm>

namespace corlane {

std::string DeptKey(int32_t Eid, std::string_view Bm) {
  std::string k = std::to_string(Eid);
  k += '_';
  k += Bm;
  return k;
}

// Company 1, department "15" and user 7 give "1_15_7". An empty DeptId gives "1__7", which stays
// distinct from the "1_7" of CompanyUserKey.
std::string EmpKey(int32_t Eid, std::string_view DeptId, int32_t UserId) {
  return DeptKey(Eid, DeptId) + "_" + std::to_string(UserId);
}

std::string CompanyUserKey(int32_t Eid, int32_t UserId) { return std::to_string(Eid) + "_" + std::to_string(UserId); }

TOrgModel::~TOrgModel() { Clear(); }

TDepartment* TOrgModel::NewDepartment() {
  auto d = std::make_unique<TDepartment>();
  // The address is read before the move, because d is empty afterwards. It is also the map key, so
  // FreeDepartment can find the owner from a plain pointer.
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

// Erasing the owner destroys the record but leaves lists and indexes as they are, so a filed
// record must be unfiled too. A pointer the model does not own erases nothing.
void TOrgModel::FreeDepartment(TDepartment* D) { FDepartments.erase(D); }
void TOrgModel::FreeEmployee(TEmployee* E) { FEmployees.erase(E); }
void TOrgModel::FreeRoleUser(TRoleUser* U) { FRoleUsers.erase(U); }

void TOrgModel::Clear() {
  FCompanyList.clear();
  FDepartmentList.clear();
  FDepartmentHash.clear();
  FDepartmentTree.clear();
  FDepartmentTreeHash.clear();
  FTreeMade = false;
  FEmpList.clear();
  FEmpHash.clear();
  FDeptLoadedHash.clear();
  FUserList.clear();
  FUserHash.clear();
  FCompanyUserList.clear();
  FCompanyUserHash.clear();
  FCompanyRoleList.clear();
  FUserRoleList.clear();
  FViewUserRightHash.clear();
  // The owners go last, so no list or index above ever holds a pointer to a freed record.
  FDepartments.clear();
  FEmployees.clear();
  FRoleUsers.clear();
}

// A linear scan: AddCompany does not check for duplicates, so the first record added with this eid
// wins.
TDepartment* TOrgModel::Company(int32_t Eid) const {
  for (TDepartment* c : FCompanyList)
    if (c->eid == Eid) return c;
  return nullptr;
}

TDepartment* TOrgModel::Department(int32_t Eid, std::string_view Bm) const {
  auto it = FDepartmentHash.find(DeptKey(Eid, Bm));
  return it == FDepartmentHash.end() ? nullptr : it->second;
}

TEmployee* TOrgModel::Employee(int32_t Eid, std::string_view DeptId, int32_t UserId) const {
  auto it = FEmpHash.find(EmpKey(Eid, DeptId, UserId));
  return it == FEmpHash.end() ? nullptr : it->second;
}

TRoleUser* TOrgModel::User(int32_t UserId) const {
  auto it = FUserHash.find(std::to_string(UserId));
  return it == FUserHash.end() ? nullptr : it->second;
}

std::optional<TDeptLoad> TOrgModel::DeptLoad(const std::string& Key) const {
  auto it = FDeptLoadedHash.find(Key);
  if (it == FDeptLoadedHash.end()) return std::nullopt;
  return it->second;
}

void TOrgModel::AddCompany(TDepartment* D) { FCompanyList.push_back(D); }

bool TOrgModel::AddDepartment(TDepartment* D) {
  // emplace keeps an existing entry. A refused D is still owned by the model, unfiled, until
  // FreeDepartment or Clear.
  if (!FDepartmentHash.emplace(DeptKey(*D), D).second) return false;
  FDepartmentList.push_back(D);
  return true;
}

bool TOrgModel::AddUser(TRoleUser* U) {
  if (!FUserHash.emplace(std::to_string(U->userid), U).second) return false;
  FUserList.push_back(U);
  return true;
}

bool TOrgModel::AddCompanyUser(TRoleUser* U) {
  // User 7 in companies 1 and 2 has two entries here, "1_7" and "2_7", but a single one in
  // FUserHash.
  if (!FCompanyUserHash.emplace(CompanyUserKey(U->eid, U->userid), U).second) return false;
  FCompanyUserList.push_back(U);
  return true;
}

bool TOrgModel::AddEmployee(TEmployee* E) {
  if (!FEmpHash.emplace(EmpKey(E->companyid, E->deptid, E->userid), E).second) return false;
  FEmpList.push_back(E);
  return true;
}

TEmployee* TOrgModel::MoveEmployee(TEmployee* E, int32_t Eid, const std::string& DeptId) {
  // The old key must be computed while E still carries its old company and department. Moving to
  // the same place also works: the key is erased and then added again.
  auto from = FEmpHash.find(EmpKey(E->companyid, E->deptid, E->userid));
  if (from != FEmpHash.end() && from->second == E) FEmpHash.erase(from);
  auto [at, added] = FEmpHash.emplace(EmpKey(Eid, DeptId, E->userid), E);
  if (!added) {
    if (at->second != E) {
      // Another record holds the target key, so E is destroyed here; callers must go on with the
      // returned pointer, not with E.
      std::erase(FEmpList, E);
      FreeEmployee(E);
    }
    return at->second;
  }
  // The fields change only once the new key is secured. FEmpList needs no change, as it holds the
  // same pointer.
  E->companyid = Eid;
  E->deptid = DeptId;
  return E;
}

TEmployee* TOrgModel::CopyEmployee(const TEmployee& From, int32_t Eid, const std::string& DeptId) {
  if (Employee(Eid, DeptId, From.userid)) return nullptr;
  TEmployee* e = NewEmployee();
  e->companyid = Eid;
  e->deptid = DeptId;
  e->userid = From.userid;
  e->username = From.username;
  e->workcode = From.workcode;
  e->password = From.password;
  e->realname = From.realname;
  e->powerid = From.powerid;
  e->sex = From.sex;
  e->birthday = From.birthday;
  e->faceid = From.faceid;
  e->duty = From.duty;
  e->mobile = From.mobile;
  e->telphone = From.telphone;
  e->fax = From.fax;
  e->mail = From.mail;
  e->desc = From.desc;
  AddEmployee(e);
  return e;
}

void TOrgModel::RemoveEmployee(TEmployee* E) {
  auto h = FEmpHash.find(EmpKey(E->companyid, E->deptid, E->userid));
  // The key is erased only if it leads to E itself, so a different record filed under it stays.
  if (h != FEmpHash.end() && h->second == E) FEmpHash.erase(h);
  std::erase(FEmpList, E);
  FreeEmployee(E);
}

void TOrgModel::DropEmployees(const std::function<bool(const TEmployee&)>& Which) {
  // Kept records move to the front in their old order and dropped ones gather at the tail, so the
  // list is shortened once rather than searched for each record.
  auto keep = std::stable_partition(FEmpList.begin(), FEmpList.end(), [&](TEmployee* e) { return !Which(*e); });
  for (auto it = keep; it != FEmpList.end(); ++it) {
    TEmployee* e = *it;
    auto h = FEmpHash.find(EmpKey(e->companyid, e->deptid, e->userid));
    if (h != FEmpHash.end() && h->second == e) FEmpHash.erase(h);
    FreeEmployee(e);
  }
  // The tail's pointers are already freed here; erase discards them without following them.
  FEmpList.erase(keep, FEmpList.end());
}

void TOrgModel::SetDeptLoad(const std::string& Key, TDeptLoad Load) { FDeptLoadedHash[Key] = Load; }

void TOrgModel::ForgetDeptLoad(const std::string& Key, bool OnlyPending) {
  auto it = FDeptLoadedHash.find(Key);
  if (it != FDeptLoadedHash.end() && (!OnlyPending || it->second == TDeptLoad::Pending)) FDeptLoadedHash.erase(it);
}

void TOrgModel::SetCompanyRoles(std::vector<std::unique_ptr<TRole>> Roles) { FCompanyRoleList = std::move(Roles); }

void TOrgModel::SetUserRoles(std::vector<std::unique_ptr<TRole>> Roles) { FUserRoleList = std::move(Roles); }

void TOrgModel::ReplaceUserRoles(int32_t Eid, std::vector<std::unique_ptr<TRole>> Roles) {
  // The erased roles are destroyed, so pointers to them taken earlier are no longer valid.
  std::erase_if(FUserRoleList, [Eid](const std::unique_ptr<TRole>& r) { return r->eid == Eid; });
  for (auto& r : Roles) FUserRoleList.push_back(std::move(r));
}

void TOrgModel::SetViewRights(int32_t ViewId, const std::unordered_map<std::string, TUserRight>& Rights) {
  // Old entries are found by their viewid field, not by parsing keys. An empty Rights therefore
  // just clears the view.
  std::erase_if(FViewUserRightHash, [ViewId](const auto& r) { return r.second.viewid == ViewId; });
  for (const auto& [key, r] : Rights) FViewUserRightHash[key] = r;
}

}  // namespace corlane
