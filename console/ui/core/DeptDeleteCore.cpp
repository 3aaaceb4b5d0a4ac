/*
 * Runs a department deletion as a series of requests and changes the model only after a success
 * answer. Start notes the target and sends the first request, and OnAnswer tells the steps apart
 * by the state stored with the request. A subtree deletion can pause at the Shared event until
 * Confirmed is called, which may send one more request. TreeChange then updates the model and
 * Finish reports the end. The member fields carry the deletion from one answer to the next, so it
 * must end before Start is called again.
 */
#include "console/ui/core/DeptDeleteCore.h"

#include <charconv>
#include <unordered_set>

#include "base/TextUtils.h"
#include "console/net/ConsoleHeads.h"
#include "console/ui/core/CommonObj.h"
#include "console/ui/core/ConsoleText.h"
#include "console/ui/core/EmpCache.h"
#include "console/ui/core/OrgModel.h"

namespace corlane {

namespace {
// Empty pieces are skipped, so "1,,2," gives "1" and "2".
std::vector<std::string> Split(const std::string& List) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from < List.size()) {
    size_t comma = List.find(',', from);
    if (comma == std::string::npos) comma = List.size();
    if (comma > from) out.push_back(List.substr(from, comma - from));
    from = comma + 1;
  }
  return out;
}

std::string Join(const std::vector<int32_t>& Ids) {
  std::string out;
  for (int32_t id : Ids) out += (out.empty() ? "" : ",") + std::to_string(id);
  return out;
}

// The whole text must be a number that fits: "12a", empty text and an overflow all give 0, which
// the callers treat as no id.
int32_t ToId(const std::string& S) {
  int32_t id = 0;
  const auto [end, ec] = std::from_chars(S.data(), S.data() + S.size(), id);
  return ec == std::errc() && end == S.data() + S.size() ? id : 0;
}
}  // namespace

TRequest DeptMoveUpRequest(int32_t Eid, const std::string& ParentBm, const std::string& Bm) {
  return {"DepartmentIdUpdate",
          {{"eid", Eid}, {"desdept", ParentBm}, {"sourdept", Bm}},
          ddUpdate,
          {{"tag", int32_t(dkKeepChildren)}, {"eid", Eid}, {"bm", Bm}},
          {}};
}

TRequest DeptSubtreeDeleteRequest(int32_t Eid, const std::string& Ids, const std::string& Bm) {
  return {"DepartmentIdDelete",
          {{"eid", Eid}, {"desdept", Ids}, {"sourdept", Bm}},
          ddDelete,
          {{"tag", int32_t(dkSubtree)}, {"eid", Eid}, {"bm", Bm}},
          {}};
}

TRequest DeptUsersDeleteRequest(int32_t Eid, const std::vector<int32_t>& Users) {
  return {"DeptEmpByUserListDelete", {{"eid", Eid}, {"userlist", Join(Users)}}, ddUsers, {}, {}};
}

TSubtreeDeleted ParseSubtreeDeleted(const std::string& Result) {
  TSubtreeDeleted out;
  const TJson j = ParseJson(Result);
  if (!j.is_object() || JsonText(j, "result") != "成功") return out;
  out.Ok = true;
  for (const std::string& entry : Split(JsonText(j, "muluser"))) {
    const size_t colon = entry.find(':');
    std::string name;
    // Each entry is an id, a colon and a Base64 name. A missing or undecodable name becomes empty
    // but the id still counts: "12:QW5u,15" gives 12 with "Ann" and 15 with no name.
    if (colon == std::string::npos || !Base64Decode(entry.substr(colon + 1), name)) name.clear();
    if (const int32_t id = ToId(entry.substr(0, colon))) out.Shared.emplace_back(id, name);
  }
  for (const std::string& id : Split(JsonText(j, "deluser")))
    if (const int32_t u = ToId(id)) out.Deleted.push_back(u);
  return out;
}

// Compares each child with its future siblings by exact name. No value means the move may go
// ahead, while an empty text refuses without a message.
std::optional<std::string> KeepChildrenRefusal(const TDepartment& Dept, const TDepartment* Parent) {
  if (!Parent) return std::string();  // a top-level department goes only with everything below it
  for (const TDepartment* c : Dept.obj)
    for (const TDepartment* s : Parent->obj)
      if (s != &Dept && s->name == c->name)
        return "删除部门失败！\n\r\n\r您要将 " + Quoted(Dept.name) + "下的子部门移动到 " + Quoted(Parent->name) +
               "\n\r\n\r下面，相同的部门名称:" + Quoted(c->name) + " 已经存在！";
  return std::nullopt;
}

TDeptDeleteCore::TDeptDeleteCore(QObject* Owner, TOrgModel& Model, TEvents Events)
    : QObject(Owner), FModel(Model), FEvents(std::move(Events)), IMHttpTask(new TRequestQueue(this)) {
  IMHttpTask->Routes().RegisterAll([this](TIMPacket* p, TIMPacket* r) {
    if (!p || !r) {  // no answer: the deletion is left as it is
      Finish("失败");
      return;
    }
    OnAnswer(p, r);
  });
}

TDeptDeleteCore::~TDeptDeleteCore() = default;

std::optional<std::string> TDeptDeleteCore::Start(TDepartment& Dept, int32_t Kind) {
  FKind = Kind;
  FEid = Dept.eid;
  // Ids are copied instead of keeping the record, because the answer arrives later and TreeChange
  // looks the department up afresh.
  FBm = Dept.bm;
  const TDepartment* parent = Dept.superbm.empty() ? nullptr : FModel.Department(Dept.eid, Dept.superbm);
  FParentBm = parent ? parent->bm : std::string();
  if (Kind == dkKeepChildren) {
    if (auto refusal = KeepChildrenRefusal(Dept, parent)) return refusal;
    IMHttpTask->Send(DeptMoveUpRequest(FEid, FParentBm, FBm));
    return std::nullopt;
  }
  // The department's own users go with it: it leads the list.
  std::string ids = TCommonObj::GetMemTreeDeptIDList(FModel, &Dept);
  if (ids.empty()) return std::string();
  // A leaf's list is already its own id, so only a department with children is put in front: 5
  // alone gives "5", 5 over 7 and 9 gives "5,9,7".
  if (!Dept.obj.empty()) ids = Dept.bm + "," + ids;
  FDepts = Split(ids);
  IMHttpTask->Send(DeptSubtreeDeleteRequest(FEid, ids, FBm));
  return std::nullopt;
}

// With no users to remove there is nothing left to ask the server, so the model is changed at
// once.
void TDeptDeleteCore::Confirmed(const std::vector<int32_t>& Users) {
  FMulUsers = Users;
  if (!Users.empty()) {
    IMHttpTask->Send(DeptUsersDeleteRequest(FEid, Users));
    return;
  }
  TreeChange();
  Finish("成功");
}

void TDeptDeleteCore::OnAnswer(TIMPacket* Packet, TIMPacket* Request) {
  const std::string result = JsonText(Packet->Heads(), "result");
  const int32_t state = GetRequestSessionInt(Request->Heads(), "CurrProcessState");
  if (state == ddUsers) {
    if (result != "成功") return Finish("失败");
    TreeChange();
    return Finish("成功");
  }
  if (state == ddUpdate) {
    if (result != "成功") return Finish(result.empty() ? "失败" : result);
    MoveDeptEmployees(FModel, FEid, FBm, FParentBm);
    TreeChange();
    return Finish("成功");
  }
  // A refusal is plain text; success is a JSON object.
  TSubtreeDeleted deleted = ParseSubtreeDeleted(result);
  if (!deleted.Ok) return Finish(result.empty() ? "失败" : result);
  FDelUsers = std::move(deleted.Deleted);
  // Without a Shared handler nobody could confirm, so the users kept elsewhere stay.
  if (deleted.Shared.empty() || !FEvents.Shared) return Confirmed({});
  FEvents.Shared(deleted.Shared);
}

// The order matters: users and employees go first, then the page picks its selection while the
// department is still in the tree, then the department is freed and the page told to rebuild.
void TDeptDeleteCore::TreeChange() {
  if (FKind == dkSubtree) {
    std::vector<int32_t> gone = FDelUsers;
    gone.insert(gone.end(), FMulUsers.begin(), FMulUsers.end());
    TCommonObj::DelUsersFromEmp(FModel, gone);
    const std::unordered_set<int32_t> mul(FMulUsers.begin(), FMulUsers.end());
    const std::unordered_set<std::string> depts(FDepts.begin(), FDepts.end());
    const int32_t eid = FEid;
    // Only this company's rows go: those in a deleted department, and those of a confirmed user in
    // whatever department.
    DropEmployees(FModel,
                  [&](const TEmployee& e) { return e.companyid == eid && (depts.count(e.deptid) || mul.count(e.userid)); });
    for (const std::string& d : depts) FModel.ForgetDeptLoad(DeptKey(eid, d));
  }
  TDepartment* d = FModel.Department(FEid, FBm);
  if (!d) return;
  // By default the parent is selected, or the company's node, keyed by the bare company id, when
  // there is no parent. A non-empty answer from the page overrides this.
  std::string select = FParentBm.empty() ? std::to_string(FEid) : DeptKey(FEid, FParentBm);
  if (FEvents.Selection) {
    if (std::string pick = FEvents.Selection(FEid, FBm, FParentBm); !pick.empty()) select = pick;
  }
  if (TCommonObj::DeleteMemTree(FModel, d, FKind) != "成功") return;
  if (FEvents.TreeChanged) FEvents.TreeChanged(select);
}

void TDeptDeleteCore::Finish(const std::string& Result) {
  if (FEvents.Done) FEvents.Done(Result);
}

}  // namespace corlane
