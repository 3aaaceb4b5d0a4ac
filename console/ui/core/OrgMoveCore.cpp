/*
 * Moves departments within a company's tree and cuts or copies members between departments. Free
 * functions decide whether a drop changes anything and build the requests; TOrgMoveCore sends them
 * and changes the model only when a successful answer arrives. Each request's session carries
 * record references and the details of the move, so a handler can resume from it without any state
 * kept in the object. A drop as last child is applied after one answer, in OnDeptChild. A drop
 * before or after a department takes two: OnDeptPlace sends the new order, and OnDeptSort changes
 * the tree.
 */
#include "console/ui/core/OrgMoveCore.h"

#include <algorithm>
#include <utility>

#include "console/net/ConsoleHeads.h"
#include "console/ui/core/CommonObj.h"
#include "console/ui/core/ConsoleText.h"
#include "console/ui/core/OrgLoad.h"
#include "console/ui/core/OrgModel.h"

namespace corlane {

namespace {
constexpr const char* kSys = "系统提示";
constexpr const char* kMove = "移动部门";

// Empty items are skipped: "3,,8," gives "3" and "8". After the last comma from equals the size,
// which substr still accepts, and the loop then ends for want of another comma.
std::vector<std::string> Split(const std::string& List) {
  std::vector<std::string> out;
  size_t from = 0;
  while (!List.empty() && from <= List.size()) {
    const size_t comma = List.find(',', from);
    std::string item = List.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    if (!item.empty()) out.push_back(std::move(item));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return out;
}

std::string Ids(const std::vector<TDepartment*>& Ds) {
  std::string list;
  for (const TDepartment* c : Ds) list += (list.empty() ? "" : ",") + c->bm;
  return list;
}
}  // namespace

// A department lists its own children. For a company record the top level is filtered by eid,
// because DepartmentTree mixes the departments of all companies. The result is a copy, so it keeps
// its order while the tree is edited.
std::vector<TDepartment*> MoveChildren(const TOrgModel& Model, const TDepartment* Parent) {
  if (!Parent) return {};
  if (Parent->tag == 2) return Parent->obj;
  std::vector<TDepartment*> out;
  for (TDepartment* d : Model.DepartmentTree)
    if (d->eid == Parent->eid) out.push_back(d);
  return out;
}

TDepartment* MoveParent(const TOrgModel& Model, const TDepartment& D) {
  if (D.tag != 2) return nullptr;
  // An empty superbm, or one that matches no department, makes the company record the parent.
  if (TDepartment* p = D.superbm.empty() ? nullptr : Model.Department(D.eid, D.superbm)) return p;
  return Model.Company(D.eid);
}

TDepartment* MoveDestination(const TOrgModel& Model, const TDepartment& Moved, const TDepartment& Drop, int32_t Kind) {
  // A department cannot be dropped on itself or into another company, and a company record cannot
  // be moved at all.
  if (&Moved == &Drop || Moved.tag != 2 || Moved.eid != Drop.eid) return nullptr;
  if (Kind != mkLastChild && Kind != mkBefore && Kind != mkAfter) return nullptr;
  // Before and after need a department to stand beside; a company can only take a last child.
  if (Kind != mkLastChild && Drop.tag != 2) return nullptr;
  TDepartment* newParent = Kind == mkLastChild ? const_cast<TDepartment*>(&Drop) : MoveParent(Model, Drop);
  if (!newParent) return nullptr;
  // A department already under Drop has nowhere to go, even if it is not the last child. A company
  // as Drop is exempt, so a top-level department can still be dropped there.
  if (Kind == mkLastChild && MoveParent(Model, Moved) == &Drop && Drop.tag == 2) return nullptr;
  const std::vector<TDepartment*> siblings = MoveChildren(Model, newParent);
  const auto next = [&](const TDepartment* Of) {
    auto it = std::find(siblings.begin(), siblings.end(), Of);
    return it != siblings.end() && it + 1 != siblings.end() ? *(it + 1) : nullptr;
  };
  // Drops that keep the order are refused. With siblings A, B, C, putting A before B or B after A
  // changes nothing. If Moved has another parent it is not among the siblings, so neither test
  // matches.
  if (Kind == mkBefore && next(&Moved) == &Drop) return nullptr;
  if (Kind == mkAfter && next(&Drop) == &Moved) return nullptr;
  return newParent;
}

std::optional<std::string> MoveNameRefusal(const TOrgModel& Model, const TDepartment& Moved, const TDepartment& NewParent) {
  // Moved itself is passed over, otherwise reordering it among its present siblings would be
  // refused for its own name.
  for (const TDepartment* c : MoveChildren(Model, &NewParent))
    if (c != &Moved && c->name == Moved.name)
      return "移动部门失败！\n\r\n\r您要将 " + Quoted(Moved.name) + " 部门移动到 " + Quoted(NewParent.name) + "\n\r" + "\n\r" +
             "下面，相同的部门名称:" + Quoted(Moved.name) + " 已经存在！";
  return std::nullopt;
}

// With children 1, 2, 3, 4, moving 4 before 2 gives "1,4,2,3" and after 2 gives "1,2,4,3". Moved
// is skipped at its old place and inserted when Drop is met, so it need not be among Children, but
// Drop must be.
std::string PlacedOrder(const std::vector<TDepartment*>& Children, const TDepartment* Moved, const TDepartment* Drop,
                        int32_t Kind) {
  std::vector<TDepartment*> out;
  for (TDepartment* c : Children) {
    if (c == Moved) continue;
    if (c != Drop) {
      out.push_back(c);
    } else if (Kind == mkBefore) {
      out.push_back(const_cast<TDepartment*>(Moved));
      out.push_back(c);
    } else {
      out.push_back(c);
      out.push_back(const_cast<TDepartment*>(Moved));
    }
  }
  return Ids(out);
}

// As last child the new parent is Drop itself; otherwise Moved becomes Drop's sibling and takes
// Drop's parent. The session's skey records the old parent's key now, before superbm is changed by
// the answer's handler.
TRequest DeptMoveRequest(const TDepartment& Moved, const TDepartment& Drop, int32_t Kind) {
  return {
      "DepartmentEdit",
      {{"dept", Moved.bm}, {"name", Moved.name}, {"superdept", Kind == mkLastChild ? Drop.bm : Drop.superbm}, {"eid", Moved.eid}},
      Kind == mkLastChild ? msDeptChild : msDeptPlace,
      {{"aorgdata", Moved.Ref()}, {"aData", Drop.Ref()}, {"itag", Kind}, {"skey", ParentKey(Moved)}},
      {}};
}

// State selects the handler for the answer, and Session is what that handler gets back through the
// request.
TRequest DeptOrderRequest(int32_t Eid, const std::string& SuperDept, const std::string& List, int32_t State,
                          const TJson& Session) {
  return {"DepartmentSort", {{"eid", Eid}, {"superdept", SuperDept}, {"deptlist", List}, {"tag", 0}}, State, Session, {}};
}

// Cutting from department 15 to 20 sends dept 15 and newdept 20; copying sends dept 20 and an
// empty newdept. The session keeps the source eid and dept either way, because the handlers look
// up the source records by them.
TRequest UsersMoveRequest(bool Cut, const std::string& Users, int32_t Eid, const std::string& Dept, const TDepartment& Target) {
  // A copy files the membership under the target's company.
  return {"EmpInDepts",
          {{"eid", std::to_string(Cut ? Eid : Target.eid)},
           {"userid", Users},
           {"dept", Cut ? Dept : Target.bm},
           {"sort", 0},
           {"tag", Cut ? "3" : "1"},
           {"newdept", Cut ? Target.bm : std::string()},
           {"neweid", Target.eid}},
          Cut ? msUserCut : msUserCopy,
          {{"aDataDept", Target.Ref()}, {"userlist", Users}, {"eid", Eid}, {"dept", Dept}},
          {}};
}

TOrgMoveCore::TOrgMoveCore(QObject* Owner, TOrgModel& Model, TRequestQueue* Queue, TStateDispatcher& Routes, TEvents Events)
    : QObject(Owner), FModel(Model), FTask(Queue), FEvents(std::move(Events)) {
  // These are the states the request builders set. msUnobserved is not registered here, so the
  // answer to the order sent by OnDeptChild triggers none of these handlers.
  Routes.Register(msDeptChild, [this](TIMPacket* p, TIMPacket* r) { OnDeptChild(p, r); });
  Routes.Register(msDeptPlace, [this](TIMPacket* p, TIMPacket* r) { OnDeptPlace(p, r); });
  Routes.Register(msDeptSort, [this](TIMPacket* p, TIMPacket* r) { OnDeptSort(p, r); });
  Routes.Register(msUserCut, [this](TIMPacket* p, TIMPacket* r) { OnUserCut(p, r); });
  Routes.Register(msUserCopy, [this](TIMPacket* p, TIMPacket* r) { OnUserCopy(p, r); });
}

TOrgMoveCore::~TOrgMoveCore() = default;

// Nothing is checked here and the model stays as it is until the answer; MoveDestination and
// MoveNameRefusal are for use beforehand.
void TOrgMoveCore::MoveDept(const TDepartment& Moved, const TDepartment& Drop, int32_t Kind) {
  FTask->Send(DeptMoveRequest(Moved, Drop, Kind));
}

void TOrgMoveCore::MoveUsers(bool Cut, const std::string& Users, int32_t Eid, const std::string& Dept,
                             const TDepartment& Target) {
  FTask->Send(UsersMoveRequest(Cut, Users, Eid, Dept, Target));
}

std::pair<TDepartment*, TDepartment*> TOrgMoveCore::MovedPair(TIMPacket* Packet, const TJson& Session,
                                                              const std::string& Failure) {
  TDepartment* m = RecordByRef<TDepartment>(JsonInt(Session, "aorgdata"));
  TDepartment* d = RecordByRef<TDepartment>(JsonInt(Session, "aData"));
  // The records are looked up again by reference. If either is not found, the answer is dropped
  // silently, even a failed one.
  if (!m || !d) return {};
  // A null Packet counts as a failure. The empty pair returned tells the handlers to stop before
  // touching the model.
  if (!Packet || JsonText(Packet->Heads(), "result") != "成功") {
    if (FEvents.Refused) FEvents.Refused(kMove, Failure);
    return {};
  }
  return {m, d};
}

// Numbers the siblings from 1 in tree order: children 15, 20, 9 get 1, 2, 3. The tree and Moved's
// superbm must already be updated, since the siblings are found through that field. The Moved
// event comes last, when the numbers are set.
void TOrgMoveCore::Renumber(TDepartment& Moved) {
  std::vector<std::string> ids;
  for (const TDepartment* c : MoveChildren(FModel, MoveParent(FModel, Moved))) ids.push_back(c->bm);
  for (size_t i = 0; i < ids.size(); ++i)
    if (TDepartment* c = FModel.Department(Moved.eid, ids[i])) c->sortnumber = static_cast<int32_t>(i + 1);
  if (FEvents.Moved) FEvents.Moved(Moved);
}

void TOrgMoveCore::OnDeptChild(TIMPacket* Packet, TIMPacket* Request) {
  if (!Request) return;
  const TJson& s = Request->Heads()["Request-Session"];
  auto [m, d] = MovedPair(Packet, s, "移动部门失败！");
  if (!m) return;
  // The old parent's key comes from the session. If the tree does not take the move, superbm and
  // the sort numbers stay untouched.
  if (!TCommonObj::MoveNodeToDest(FModel, d, m, mkLastChild, JsonText(s, "skey"))) return;
  m->superbm = d->bm;
  // The server keeps the old sort number: the new order is stored too (its answer unused).
  FTask->Send(DeptOrderRequest(d->eid, d->bm, Ids(MoveChildren(FModel, d)), msUnobserved));
  Renumber(*m);
}

void TOrgMoveCore::OnDeptPlace(TIMPacket* Packet, TIMPacket* Request) {
  if (!Request) return;
  const TJson& s = Request->Heads()["Request-Session"];
  auto [m, d] = MovedPair(Packet, s, "移动部门失败！");
  if (!m) return;
  // The tree still has the old order here, so the new one is worked out from Drop's siblings
  // without changing them.
  const std::string list = PlacedOrder(MoveChildren(FModel, MoveParent(FModel, *d)), m, d, JsonInt(s, "itag"));
  TJson next = TJson::object();
  // The move's details are handed on to the second request, so OnDeptSort finds the same pair,
  // kind and old parent key.
  for (const char* k : {"aorgdata", "aData", "itag", "skey"}) next[k] = s[k];
  FTask->Send(DeptOrderRequest(d->eid, d->superbm, list, msDeptSort, next));
}

void TOrgMoveCore::OnDeptSort(TIMPacket* Packet, TIMPacket* Request) {
  if (!Request) return;
  const TJson& s = Request->Heads()["Request-Session"];
  auto [m, d] = MovedPair(Packet, s, "移动部门排序失败！");
  if (!m) return;
  if (!TCommonObj::MoveNodeToDest(FModel, d, m, JsonInt(s, "itag"), JsonText(s, "skey"))) return;
  // Moved now stands beside Drop and so shares its parent; Renumber relies on this.
  m->superbm = d->superbm;
  Renumber(*m);
}

void TOrgMoveCore::OnUserCut(TIMPacket* Packet, TIMPacket* Request) {
  if (!Request) return;
  const TJson& s = Request->Heads()["Request-Session"];
  TDepartment* d = RecordByRef<TDepartment>(JsonInt(s, "aDataDept"));
  const int32_t eid = JsonInt(s, "eid");
  const std::string dept = JsonText(s, "dept");
  if (d && Packet && JsonText(Packet->Heads(), "result") == "成功") {
    for (const std::string& id : Split(JsonText(s, "userlist"))) {
      const int32_t user = std::atoi(id.c_str());
      TEmployee* e = FModel.Employee(eid, dept, user);
      // A member with no cached record under the source department is passed over; there is
      // nothing to refile.
      if (!e) continue;
      // The directory entry must be made before MoveEmployee, which may free e when the target
      // already has this user.
      if (d->eid != eid) AddCompanyUser(FModel, d->eid, {user, e->username, e->realname});
      FModel.MoveEmployee(e, d->eid, d->bm);  // already there: one record
    }
  }
  // Fires after a failure too, and d may be null, so a listener must allow for both.
  if (FEvents.UsersMoved) FEvents.UsersMoved(d);
}

void TOrgMoveCore::OnUserCopy(TIMPacket* Packet, TIMPacket* Request) {
  if (!Request) return;
  const TJson& s = Request->Heads()["Request-Session"];
  TDepartment* d = RecordByRef<TDepartment>(JsonInt(s, "aDataDept"));
  const int32_t eid = JsonInt(s, "eid");
  const std::string dept = JsonText(s, "dept");
  const bool ok = Packet && JsonText(Packet->Heads(), "result") == "成功";
  if (d)
    for (const std::string& id : Split(JsonText(s, "userlist"))) {
      // A failed answer reports one refusal for each user in the list and copies nothing.
      if (!ok) {
        if (FEvents.Refused) FEvents.Refused(kSys, "部门:" + d->name + " 已经此用户存在！");
        continue;
      }
      const int32_t user = std::atoi(id.c_str());
      TEmployee* from = FModel.Employee(eid, dept, user);
      TEmployee* copy = from ? FModel.CopyEmployee(*from, d->eid, d->bm) : nullptr;
      // Skipped when the source record is not cached or the target department already has this
      // user.
      if (!copy) continue;
      // Only a copy into another company adds to the directory; unlike in OnUserCut, the record
      // read here is the new copy.
      if (d->eid != eid) AddCompanyUser(FModel, d->eid, {user, copy->username, copy->realname});
    }
  if (FEvents.UsersMoved) FEvents.UsersMoved(d);
}

}  // namespace corlane
