/*
 * Sends the company, department and user changes of the dialog on one queue and applies each
 * answer to the organisation model. A request carries a session object with what its answer
 * handler will need, such as a record reference, the next sibling or the new order, so the
 * handlers work from that and the sent fields instead of dialog state. Adding or moving a
 * department also settles the order of its siblings, which goes to the server afterwards as a
 * separate request on the second queue.
 */
#include "console/ui/core/BoxCore.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include "base/DecimalId.h"
#include "base/TextUtils.h"
#include "console/net/ConsoleHeads.h"
#include "console/ui/core/CommonObj.h"
#include "console/ui/core/ConsoleText.h"
#include "console/ui/core/EmpCache.h"
#include "console/ui/core/OrgModel.h"
#include "console/ui/core/Record.h"

namespace corlane {

namespace {
/// The "Request-Session" a request carried.
TJson Session(TIMPacket* Request) {
  const TJson& h = Request->Heads();
  auto it = h.find("Request-Session");
  // A missing or malformed session becomes an empty object, so the handlers can look up keys
  // without checking first.
  return it != h.end() && it->is_object() ? *it : TJson::object();
}

std::string Result(TIMPacket* Packet) { return JsonText(Packet->Heads(), "result"); }
}  // namespace

// Empty text gives no ids, but empty pieces are kept: "3,,5" gives "3", "" and "5", and "3," gives
// "3" and "". Callers that convert the pieces must skip the empty ones.
std::vector<std::string> SplitIds(const std::string& List) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from <= List.size() && !List.empty()) {
    const size_t comma = List.find(',', from);
    out.push_back(List.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return out;
}

std::string JoinIds(const std::vector<std::string>& Ids) {
  std::string out;
  for (const std::string& id : Ids) {
    if (!out.empty()) out += ',';
    out += id;
  }
  return out;
}

std::vector<TDepartment*> ChildEntries(const TOrgModel& Model, const TDepartment* Parent) {
  if (!Parent) return {};
  // Tag 2 marks a department, which holds its own children; any other entry is treated as a
  // company and matched by eid in the tree. Either way the caller gets its own list of pointers,
  // unaffected by later changes to the tree.
  if (Parent->tag == 2) return Parent->obj;
  std::vector<TDepartment*> out;
  for (TDepartment* d : Model.DepartmentTree)
    if (d->eid == Parent->eid) out.push_back(d);
  return out;
}

TNameCheck CheckCompanyName(const TOrgModel& Model, int32_t Eid, const std::string& Caption, const std::string& Name) {
  if (Name.empty()) return {TNameCheck::Empty, {}};
  for (const TDepartment* c : Model.CompanyList) {
    if (c->eid != Eid && c->name == Name) return {TNameCheck::Refused, "公司名称：" + Quoted(Name) + " 已经存在！"};
    // Unchanged is judged by the caption passed in, not by the stored name. The first company in
    // the list that meets either test decides the verdict.
    if (c->eid == Eid && Caption == Name) return {TNameCheck::Unchanged, {}};
  }
  // Empty braces mean the default verdict, Send, with no text.
  return {};
}

TNameCheck CheckDeptName(const std::string& Name, const std::vector<std::string>& Siblings, const std::string& Parent) {
  if (Name.empty()) return {TNameCheck::Empty, {}};
  // The match is exact and knows nothing of the department being edited, so its own name must be
  // left out of Siblings, or keeping the name would be refused.
  if (std::find(Siblings.begin(), Siblings.end(), Name) != Siblings.end())
    return {TNameCheck::Refused, "同级部门下部门名称为 " + Quoted(Name) + " 已经存在！"};
  if (Name == TrimString(Parent)) return {TNameCheck::Refused, "添加的部门名称 " + Quoted(Name) + " 和父部门名称相同！"};
  return {};
}

TRequest CompanyRenameRequest(int32_t Eid, const std::string& Name) {
  // The eid goes in twice: as a field of the request, and in the session where OnCompany reads it.
  return {"EnterPriseEdit", {{"eid", Eid}, {"name", Name}}, bsCompany, {{"eid", Eid}}, {}};
}

TRequest DeptAddRequest(int32_t Eid, const std::string& SuperDept, const std::string& Name, int32_t Ref,
                        const std::string& Before) {
  // The dept field is empty because the id does not exist yet; OnDeptAdd takes it from the answer.
  // The session holds the record's reference number instead of a pointer, so the handler looks the
  // record up again and can find it gone.
  return {"DepartmentAdd",
          {{"dept", ""}, {"name", Name}, {"superdept", SuperDept}, {"eid", std::to_string(Eid)}},
          bsDeptAdd,
          {{"pdept", Ref}, {"before", Before}},
          {}};
}

TRequest DeptEditRequest(int32_t Eid, const std::string& Bm, const std::string& Name, const std::string& SuperDept, int32_t Ref,
                         const std::string& List, const std::string& Before) {
  // The new order sits in the session, not among the edit's own fields: OnDeptEdit sends it as a
  // DepartmentSort once the edit has succeeded.
  return {"DepartmentEdit",
          {{"dept", Bm}, {"eid", std::to_string(Eid)}, {"name", Name}, {"superdept", SuperDept}},
          bsDeptEdit,
          {{"pdept", Ref}, {"deptlist", List}, {"before", Before}},
          {}};
}

std::optional<TRequest> DeptEditPlan(const TOrgModel& Model, const TDepartment& Dept, const std::string& Name,
                                     const TDepartment& Parent, const TDepartment* OrigParent,
                                     const std::vector<TDepartment*>& Siblings, const TDepartment* Before) {
  // Parents are compared by address, so both must be the model's own records, not copies.
  const bool newParent = &Parent != OrigParent;
  std::vector<std::string> ids;
  // Builds the wanted order with Dept put in. With siblings 11, 12, 13 and Dept 20, Before 12
  // gives 11,20,12,13 and a nil Before gives 11,12,13,20. A Before outside Siblings would leave
  // Dept out of the list.
  for (const TDepartment* d : Siblings) {
    if (d == Before) ids.push_back(Dept.bm);
    ids.push_back(d->bm);
  }
  if (!Before) ids.push_back(Dept.bm);
  std::vector<std::string> now;
  for (const TDepartment* d : ChildEntries(Model, OrigParent)) now.push_back(d->bm);
  // The parent is tested as well as the order, because the lists can agree across a move: an only
  // child 20 moved under an empty department gives "20" both times.
  const bool moved = newParent || ids != now;
  if (Name == Dept.name && !moved) return std::nullopt;
  // A department keeps its stored parent id unless it gets a new parent.
  const std::string superdept = newParent ? (Parent.tag == 2 ? Parent.bm : std::string()) : Dept.superbm;
  // An empty list tells OnDeptEdit that the place is unchanged, so a plain rename moves and sorts
  // nothing.
  return DeptEditRequest(Dept.eid, Dept.bm, Name, superdept, Dept.Ref(), moved ? JoinIds(ids) : "", Before ? Before->bm : "");
}

TRequest DeptSortRequest(int32_t Eid, const std::string& SuperDept, const std::string& List) {
  // State -1 matches none of the TBoxState routes; no handler here acts on the answer to an order.
  return {"DepartmentSort", {{"eid", std::to_string(Eid)}, {"superdept", SuperDept}, {"deptlist", List}, {"tag", 0}}, -1, {}, {}};
}

TRequest EmpDeleteRequest(const std::string& Users, int32_t Eid, const std::string& Dept, int32_t Tag) {
  return {"EmployeeDeleteByID",
          {{"userid", Users}, {"eid", std::to_string(Eid)}, {"dept", Dept}, {"tag", std::to_string(Tag)}},
          bsEmpDelete,
          {{"userlist", Users}, {"eid", Eid}, {"deptid", Dept}, {"tag", Tag}},
          {}};
}

TBoxCore::TBoxCore(QObject* Owner, TOrgModel& Model, QObject* Keeper, TEvents Events)
    : QObject(Owner),
      FModel(Model),
      FKeeper(Keeper),
      FEvents(std::move(Events)),
      IMHttpTask(new TRequestQueue(this)),
      IMHttpTask_Sort(new TRequestQueue(this)) {
  // Answers are routed by the state sent with the request. The sort queue gets no routes here,
  // since its answers change nothing in the model.
  TStateDispatcher& routes = IMHttpTask->Routes();
  routes.Register(bsCompany, [this](TIMPacket* p, TIMPacket* r) { OnCompany(p, r); });
  routes.Register(bsEmpDelete, [this](TIMPacket* p, TIMPacket* r) { OnEmpDelete(p, r); });
  routes.Register(bsDeptEdit, [this](TIMPacket* p, TIMPacket* r) { OnDeptEdit(p, r); });
  routes.Register(bsDeptAdd, [this](TIMPacket* p, TIMPacket* r) { OnDeptAdd(p, r); });
  // The record made for a department the server never answered for is not kept.
  routes.RegisterNoAnswer(bsDeptAdd, [this](TIMPacket* r) {
    if (TDepartment* d = RecordByRef<TDepartment>(JsonInt(Session(r), "pdept"))) FModel.FreeDepartment(d);
  });
}

TBoxCore::~TBoxCore() {
  // Cleared while the members still exist: the queue itself is a child that ~QObject deletes
  // later, and its handlers capture this object.
  IMHttpTask->Clear();
  // The orders already decided still reach the server: the sort queue stays with the keeper
  // until it has sent them.
  if (IMHttpTask_Sort->Pending() == 0) return;
  // A new parent is needed because ~QObject would delete the queue with the other children.
  // Without a keeper the application object takes it.
  IMHttpTask_Sort->setParent(FKeeper ? FKeeper : QCoreApplication::instance());
  TRequestQueue* sort = IMHttpTask_Sort;
  // The handler captures only the queue, as this object will be gone. It uses deleteLater because
  // it is called from within the queue it removes.
  sort->Routes().RegisterAll([sort](TIMPacket*, TIMPacket*) {
    if (sort->Pending() == 0) sort->deleteLater();
  });
}

void TBoxCore::RenameCompany(int32_t Eid, const std::string& Name) { IMHttpTask->Send(CompanyRenameRequest(Eid, Name)); }

void TBoxCore::OnCompany(TIMPacket* Packet, TIMPacket* Request) {
  const int32_t eid = GetRequestSessionInt(Request->Heads(), "eid");
  const std::string name = JsonText(Request->Heads(), "name");
  // This literal is the server's answer, not display text, so it must stay as it is even if the
  // messages are reworded.
  if (Result(Packet) != "成功") {
    FEvents.Company(false, "公司名称：" + Quoted(name) + " 修改失败！", eid);
    return;
  }
  for (TDepartment* c : FModel.CompanyList)
    if (c->eid == eid) c->name = name;
  FEvents.Company(true, "公司名称：" + Quoted(name) + " 修改成功！", eid);
}

void TBoxCore::AddDept(TDepartment& Parent, const std::string& Name, const TDepartment* Before) {
  // The record exists before the server has given it an id, and OnDeptAdd links it into the tree
  // only on success. A refusal or a missing answer frees it again.
  TDepartment* d = FModel.NewDepartment();
  d->name = Name;
  d->tag = 2;
  d->eid = Parent.eid;
  d->superbm = Parent.tag == 2 ? Parent.bm : std::string();
  IMHttpTask->Send(DeptAddRequest(d->eid, d->superbm, Name, d->Ref(), Before ? Before->bm : std::string()));
}

// Numbers follow the place in Ids, from 1. An unknown id is skipped but still uses up its number:
// with 7, 8, 9 and 8 unknown, 7 gets 1 and 9 gets 3.
void TBoxCore::NumberSiblings(const std::vector<std::string>& Ids, int32_t Eid) {
  for (size_t i = 0; i < Ids.size(); ++i)
    if (TDepartment* d = FModel.Department(Eid, Ids[i])) d->sortnumber = static_cast<int32_t>(i + 1);
}

void TBoxCore::OnDeptAdd(TIMPacket* Packet, TIMPacket* Request) {
  const TJson s = Session(Request);
  TDepartment* d = RecordByRef<TDepartment>(JsonInt(s, "pdept"));
  if (!d) return;
  const std::string result = Result(Packet);
  // A successful add answers with the new department's id, so any result that is not a decimal id
  // counts as a refusal.
  if (!IsDecimalId(result)) {
    FModel.FreeDepartment(d);
    FEvents.DeptAdded(false, "添加部门失败！", nullptr, nullptr);
    return;
  }
  // Stored before the record is linked, because the order sent below is built from each child's
  // bm.
  d->bm = result;
  TDepartment* parent = d->superbm.empty() ? FModel.Company(d->eid) : FModel.Department(d->eid, d->superbm);
  const std::string before = JsonText(s, "before");
  TDepartment* pre = before.empty() ? nullptr : FModel.Department(d->eid, before);
  const std::vector<TDepartment*> siblings = ChildEntries(FModel, parent);
  // The chosen sibling may have moved to another parent while the request was under way; the new
  // department then goes last.
  if (pre && std::find(siblings.begin(), siblings.end(), pre) == siblings.end()) pre = nullptr;
  if (pre)
    TCommonObj::InsertChildBuild(FModel, pre, parent, d);
  else
    TCommonObj::AddChildBuild(FModel, d);
  std::vector<std::string> ids;
  // The children are read again because siblings was taken before d was linked; this list has d at
  // its final place.
  for (TDepartment* c : ChildEntries(FModel, parent)) ids.push_back(c->bm);
  NumberSiblings(ids, d->eid);
  IMHttpTask_Sort->Send(DeptSortRequest(d->eid, d->superbm, JoinIds(ids)));
  FEvents.DeptAdded(true, "添加部门成功！", d, parent);
}

bool TBoxCore::EditDept(TDepartment& Dept, const std::string& Name, TDepartment& Parent, TDepartment* OrigParent,
                        const std::vector<TDepartment*>& Siblings, TDepartment* Before) {
  const std::optional<TRequest> r = DeptEditPlan(FModel, Dept, Name, Parent, OrigParent, Siblings, Before);
  if (r) IMHttpTask->Send(*r);
  return r.has_value();
}

void TBoxCore::OnDeptEdit(TIMPacket* Packet, TIMPacket* Request) {
  const TJson s = Session(Request);
  TDepartment* r = RecordByRef<TDepartment>(JsonInt(s, "pdept"));
  if (!r) return;
  if (Result(Packet) != "成功") {
    FEvents.DeptEdited(false, "修改部门失败", r);
    return;
  }
  r->name = JsonText(Request->Heads(), "name");
  const std::string list = JsonText(s, "deptlist");
  if (!list.empty()) {
    const std::string superdept = JsonText(Request->Heads(), "superdept");
    const std::string before = JsonText(s, "before");
    TDepartment* pre = before.empty() ? nullptr : FModel.Department(r->eid, before);
    // Taken while superbm still names the old parent; it is overwritten after the move.
    const std::string oldKey = ParentKey(*r);
    // A known next sibling fixes the place. Otherwise the department becomes the last child of its
    // new parent, which is the company when superdept is empty.
    if (pre) {
      TCommonObj::MoveNodeToDest(FModel, pre, r, mkBefore, oldKey);
    } else {
      TDepartment* dest = superdept.empty() ? FModel.Company(r->eid) : FModel.Department(r->eid, superdept);
      TCommonObj::MoveNodeToDest(FModel, dest, r, mkLastChild, oldKey);
    }
    r->superbm = superdept;
    // The order planned when the edit was sent is used here, not a fresh reading of the tree. The
    // same list numbers the siblings, so the model and the server get the same order.
    IMHttpTask_Sort->Send(DeptSortRequest(r->eid, superdept, list));
    NumberSiblings(SplitIds(list), r->eid);
  }
  FEvents.DeptEdited(true, "修改部门成功", r);
}

void TBoxCore::DeleteEmployees(const std::vector<const TEmployee*>& Rows, int32_t Tag) {
  std::string list;
  const TEmployee* first = nullptr;
  for (const TEmployee* e : Rows) {
    if (!e) continue;
    if (!first) first = e;
    list += (list.empty() ? "" : ",") + std::to_string(e->userid);
  }
  if (!first) return;
  // One request names one company and department, taken from the first non-null row, so without
  // Tag 1 all rows must come from the same department.
  IMHttpTask->Send(EmpDeleteRequest(list, first->companyid, first->deptid, Tag));
}

void TBoxCore::OnEmpDelete(TIMPacket* Packet, TIMPacket* Request) {
  const std::string result = Result(Packet);
  const TJson s = Session(Request);
  const int32_t eid = JsonInt(s, "eid"), tag = JsonInt(s, "tag");
  const std::string dept = JsonText(s, "deptid");
  if (result != "成功" && result != "9") {
    FEvents.EmpsDeleted(false, "用户删除失败！", eid, dept);
    return;
  }
  std::vector<int32_t> users;
  // Empty pieces are skipped, since atoi would turn them into user 0.
  for (const std::string& u : SplitIds(JsonText(s, "userlist")))
    if (!u.empty()) users.push_back(std::atoi(u.c_str()));
  const std::unordered_set<int32_t> set(users.begin(), users.end());
  auto listed = [&](int32_t u) { return set.count(u) != 0; };
  // Tag 1 drops the users' rows everywhere. Otherwise company and department must match too, so a
  // user who is also in another department keeps that row.
  if (tag == 1)
    DropEmployees(FModel, [&](const TEmployee& e) { return listed(e.userid); });
  else
    DropEmployees(FModel, [&](const TEmployee& e) { return e.companyid == eid && e.deptid == dept && listed(e.userid); });
  // The removal by user id follows when everything was asked for, and also when the server answers
  // "9" to a deletion from one department.
  if (tag == 1 || result == "9") TCommonObj::DelUsersFromEmp(FModel, users);
  FEvents.EmpsDeleted(true, "删除用户信息成功！", eid, dept);
}

}  // namespace corlane
