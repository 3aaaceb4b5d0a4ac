/*
 * Carries out one department deletion by answering the callbacks of its core: which shared users
 * to delete, which node to select next, when to rebuild the tree and what the result was. Start
 * keeps the caller's callback and the ids first, so the final report needs no department record.
 */
#include "console/ui/pages/DeptDelete.h"

#include "console/ui/core/CommonType.h"
#include "console/ui/core/DeptDeleteCore.h"
#include "console/ui/core/OrgModel.h"
#include "console/ui/core/OrgTreeModel.h"
#include "console/ui/core/Prompter.h"
#include "console/ui/pages/OrgPage.h"

namespace corlane {

namespace {
constexpr const char* kSys = "系统提示";
}

TDeptDelete::TDeptDelete(TOrgModel& Model, TOrgPage* Page) : QObject(Page), FModel(Model), FPage(Page), FCore(nullptr) {
  TDeptDeleteCore::TEvents events;
  events.Shared = [this](const std::vector<std::pair<int32_t, std::string>>& Users) {
    std::vector<int32_t> confirmed;
    // A declined user is left out; if all are declined the core still gets an empty list.
    for (const auto& [id, name] : Users)
      if (ConsolePrompter().Confirm(kSys, "用户:'" + name + "' 存在于多部门,您是否确定要删除？")) confirmed.push_back(id);
    FCore->Confirmed(confirmed);
  };
  // The next sibling, else the previous one, else (none picked) the parent is selected afterwards.
  events.Selection = [this](int32_t Eid, const std::string& Bm, const std::string&) {
    if (!FPage) return std::string();
    const QModelIndex node = FPage->vstModel->GetNodeByKey(DeptKey(Eid, Bm));
    // With rows 0 to 2, deleting row 1 picks row 2 and deleting row 2 picks row 1. An only child
    // gives an empty key.
    const QModelIndex next = node.sibling(node.row() + 1, 0), prev = node.sibling(node.row() - 1, 0);
    const QModelIndex pick = next.isValid() ? next : prev;
    const TDepartment* r = pick.isValid() ? FPage->vstModel->Record(pick) : nullptr;
    return r ? DeptKey(*r) : std::string();
  };
  events.TreeChanged = [this](const std::string& Select) {
    if (FPage) FPage->RebuildTree(Select);
  };
  events.Done = [this](const std::string& Result) {
    if (FDone) FDone(Result, FBm, FKind, FParentBm, FEid);
    FDone = nullptr;
    // Deferred because the core is still running this callback.
    deleteLater();
  };
  FCore = new TDeptDeleteCore(this, FModel, std::move(events));
}

bool TDeptDelete::Start(TDepartment* Dept, int32_t Kind, TDone Done) {
  FDone = std::move(Done);
  FKind = Kind;
  FEid = Dept->eid;
  FBm = Dept->bm;
  const TDepartment* parent = Dept->superbm.empty() ? nullptr : FModel.Department(Dept->eid, Dept->superbm);
  FParentBm = parent ? parent->bm : std::string();
  // A returned text means the core refused; an empty one closes the attempt without a message, and
  // FDone is not called.
  if (const auto refusal = FCore->Start(*Dept, Kind)) {
    if (!refusal->empty()) ConsolePrompter().Information(kSys, *refusal);
    deleteLater();
    return false;
  }
  return true;
}

}  // namespace corlane
