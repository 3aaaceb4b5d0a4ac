#include "console/ui/pages/DeptDelete.h"

#include <QTreeView>
#include <algorithm>
#include <unordered_set>

#include "base/TextUtils.h"
#include "console/net/ConsoleHeads.h"
#include "console/ui/core/CommonObj.h"
#include "console/ui/core/EmpCache.h"
#include "console/ui/core/OrgTreeModel.h"
#include "console/ui/core/Prompter.h"
#include "console/ui/core/RequestQueue.h"
#include "console/ui/pages/OrgPage.h"
#include "console/ui/pages/PageKit.h"

namespace corlane {

namespace {
constexpr const char* kSys = "系统提示";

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

int32_t ToId(const std::string& S) {
  try {
    return std::stoi(S);
  } catch (...) {
    return 0;
  }
}
}  // namespace

TDeptDelete::TDeptDelete(TOrgModel& Model, TOrgPage* Page)
    : QObject(Page), FModel(Model), FPage(Page), IMHttpTask(new TRequestQueue(this)) {
  IMHttpTask->Routes().RegisterAll([this](TIMPacket* p, TIMPacket* r) {
    if (!p) {  // no answer: the deletion is left as it is
      Finish("失败");
      return;
    }
    if (p->Cmd() == "DeptEmpByUserListDelete" || (r && r->Cmd() == "DeptEmpByUserListDelete"))
      OnUsersDeleted(p);
    else
      OnAnswer(p, r);
  });
}

bool TDeptDelete::Start(TDepartment* Dept, int32_t Kind, TDone Done) {
  FDone = std::move(Done);
  FKind = Kind;
  FEid = Dept->eid;
  FBm = Dept->bm;
  FName = Dept->name;
  TDepartment* parent = Dept->superbm.empty() ? nullptr : FModel.Department(Dept->eid, Dept->superbm);
  FParentBm = parent ? parent->bm : std::string();
  const TJson session = {{"tag", Kind}, {"eid", FEid}, {"bm", FBm}};
  if (Kind == dkKeepChildren) {
    if (!parent) {  // a top-level department goes only with everything below it
      deleteLater();
      return false;
    }
    for (const TDepartment* c : Dept->obj)
      for (const TDepartment* s : parent->obj)
        if (s != Dept && s->name == c->name) {
          ConsolePrompter().Information(kSys, "删除部门失败！\n\r\n\r您要将 " + Quoted(Dept->name) + "下的子部门移动到 " +
                                                  Quoted(parent->name) + "\n\r\n\r下面，相同的部门名称:" + Quoted(c->name) +
                                                  " 已经存在！");
          deleteLater();
          return false;
        }
    IMHttpTask->Send("DepartmentIdUpdate", {{"eid", FEid}, {"desdept", parent->bm}, {"sourdept", Dept->bm}}, ddUpdate, session);
  } else {
    // The department's own users go with it: it leads the list.
    std::string ids = TCommonObj::GetMemTreeDeptIDList(FModel, Dept);
    if (ids.empty()) {
      deleteLater();
      return false;
    }
    if (!Dept->obj.empty()) ids = Dept->bm + "," + ids;
    FDepts = Split(ids);
    IMHttpTask->Send("DepartmentIdDelete", {{"eid", FEid}, {"desdept", ids}, {"sourdept", Dept->bm}}, ddDelete, session);
  }
  return true;
}

void TDeptDelete::OnAnswer(TIMPacket* Packet, TIMPacket*) {
  const std::string result = JsonText(Packet->Heads(), "result");
  if (FKind == dkKeepChildren) {
    if (result != "成功") return Finish(result.empty() ? "失败" : result);
    MoveDeptEmployees(FModel, FEid, FBm, FParentBm);
    TreeChange();
    return Finish("成功");
  }
  // A refusal is plain text; success is a JSON object.
  const TJson j = ParseJson(result);
  if (!j.is_object() || JsonText(j, "result") != "成功") return Finish(result.empty() ? "失败" : result);
  std::vector<int32_t> mul;
  for (const std::string& entry : Split(JsonText(j, "muluser"))) {
    const size_t colon = entry.find(':');
    std::string name;
    if (colon == std::string::npos || !Base64Decode(entry.substr(colon + 1), name)) name.clear();
    const int32_t id = ToId(entry.substr(0, colon));
    if (id && ConsolePrompter().Confirm(kSys, "用户:'" + name + "' 存在于多部门,您是否确定要删除？")) mul.push_back(id);
  }
  for (const std::string& id : Split(JsonText(j, "deluser")))
    if (const int32_t u = ToId(id)) FDelUsers.push_back(u);
  FMulUsers = mul;
  if (!mul.empty()) {
    IMHttpTask->Send("DeptEmpByUserListDelete", {{"eid", FEid}, {"userlist", Join(mul)}}, ddUsers);
    return;
  }
  TreeChange();
  Finish("成功");
}

void TDeptDelete::OnUsersDeleted(TIMPacket* Packet) {
  if (JsonText(Packet->Heads(), "result") != "成功") return Finish("失败");
  TreeChange();
  Finish("成功");
}

void TDeptDelete::TreeChange() {
  if (FKind == dkSubtree) {
    std::vector<int32_t> gone = FDelUsers;
    gone.insert(gone.end(), FMulUsers.begin(), FMulUsers.end());
    TCommonObj::DelUsersFromEmp(FModel, gone);
    const std::unordered_set<int32_t> mul(FMulUsers.begin(), FMulUsers.end());
    const std::unordered_set<std::string> depts(FDepts.begin(), FDepts.end());
    const int32_t eid = FEid;
    DropEmployees(FModel,
                  [&](const TEmployee& e) { return e.companyid == eid && (depts.count(e.deptid) || mul.count(e.userid)); });
    for (const std::string& d : depts) FModel.ForgetDeptLoad(DeptKey(eid, d));
  }
  TDepartment* d = FModel.Department(FEid, FBm);
  if (!d) return;
  // The next sibling, else the previous one, else the parent is selected afterwards.
  std::string select = FParentBm.empty() ? std::to_string(FEid) : DeptKey(FEid, FParentBm);
  if (FPage) {
    const QModelIndex node = FPage->vstModel->GetNodeByKey(DeptKey(FEid, FBm));
    const QModelIndex next = node.sibling(node.row() + 1, 0), prev = node.sibling(node.row() - 1, 0);
    const QModelIndex pick = next.isValid() ? next : prev;
    if (const TDepartment* r = pick.isValid() ? FPage->vstModel->Record(pick) : nullptr) select = DeptKey(*r);
  }
  if (TCommonObj::DeleteMemTree(FModel, d, FKind) != "成功") return;
  if (FPage) FPage->RebuildTree(select);
}

void TDeptDelete::Finish(const std::string& Result) {
  if (FDone) FDone(Result, FBm, FKind, FParentBm, FEid);
  FDone = nullptr;
  deleteLater();
}

}  // namespace corlane
