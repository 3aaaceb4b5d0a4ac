/*
 * Turns the main window's company, department and user actions into dialogs, once
 * InstallBoxActions has connected them. The handlers read the tree's clicked node or the user
 * list's selection and, when it does not fit the action, show a prompt or just return. Otherwise
 * they prepare one page of a local Tfrmbox and run it, so the dialog lives no longer than the
 * call; adding a user goes to the main window instead. A node's tag is 1 for a company and 2 for a
 * department.
 */
#include "console/ui/pages/BoxActions.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QTreeView>

#include "console/ui/core/Prompter.h"
#include "console/ui/pages/BoxDialog.h"
#include "console/ui/pages/DialogRunner.h"
#include "console/ui/pages/MainWindow.h"
#include "console/ui/pages/OrgPage.h"

namespace corlane {

namespace {
constexpr const char* kSys = "系统提示";
}  // namespace

void company_editExecute(TfrmMain& Main) {
  TDepartment* node = Main.ts_userinfor->ClickedNode();
  if (!node || node->tag != 1) {
    ConsolePrompter().Information(kSys, "请选中单位节点");
    return;
  }
  Tfrmbox box(Main.Model(), Main.ts_userinfor);
  box.ShowCompany(node);
  ConsoleDialogRunner().Run(box);
}

void box_deptaddExecute(TfrmMain& Main) {
  TDepartment* node = Main.ts_userinfor->ClickedNode();
  // No prompt is shown here, unlike in the other handlers. A company and a department are both
  // accepted as the parent.
  if (!node) return;
  Tfrmbox box(Main.Model(), Main.ts_userinfor);
  box.ShowDeptAdd(node);
  ConsoleDialogRunner().Run(box);
}

void box_depteditExecute(TfrmMain& Main) {
  TDepartment* node = Main.ts_userinfor->ClickedNode();
  if (!node || node->tag != 2) {
    ConsolePrompter().Information(kSys, "请选中要修改的部门节点！");
    return;
  }
  Tfrmbox box(Main.Model(), Main.ts_userinfor);
  box.ShowDeptEdit(node);
  ConsoleDialogRunner().Run(box);
}

void box_deptdelExecute(TfrmMain& Main) {
  QTreeView* vst = Main.ts_userinfor->vst;
  // Without a current row ClickedNode is not asked at all, and the user gets the prompt for a
  // missing node.
  TDepartment* node = vst->currentIndex().isValid() ? Main.ts_userinfor->ClickedNode() : nullptr;
  if (!node) {
    ConsolePrompter().Information(kSys, "请选中要删除的部门节点！");
    return;
  }
  if (node->tag != 2) {
    ConsolePrompter().Information(kSys, "请选中要修改的部门节点,公司节点不允许删除！");
    return;
  }
  Tfrmbox box(Main.Model(), Main.ts_userinfor);
  box.ShowDeptDel(node);
  ConsoleDialogRunner().Run(box);
}

void box_userdelExecute(TfrmMain& Main) {
  // The list's selection decides here, not the tree node. The dialog reads the selected rows again
  // when its OK button is pressed.
  if (!Main.ts_userinfor->lv_emp->selectionModel()->hasSelection()) {
    ConsolePrompter().Information(kSys, "请在下面的人员列表中选中要删除的人员记录！");
    return;
  }
  Tfrmbox box(Main.Model(), Main.ts_userinfor);
  box.ShowEmpDel();
  ConsoleDialogRunner().Run(box);
}

void box_useraddExecute(TfrmMain& Main) {
  TDepartment* node = Main.ts_userinfor->ClickedNode();
  if (!node) {
    ConsolePrompter().Information(kSys, "请选中要将人员的部门！");
    return;
  }
  // For a company node the second argument is empty, so the form opens for the company alone.
  Main.OpenEmpAdd(node->eid, node->tag == 2 ? node->bm : std::string());
}

void InstallBoxActions(TfrmMain& Main) {
  QObject::connect(Main.box_useradd, &QAction::triggered, &Main, [&Main] { box_useraddExecute(Main); });
  Main.box_useradd->setEnabled(true);
  QObject::connect(Main.box_deptdel, &QAction::triggered, &Main, [&Main] { box_deptdelExecute(Main); });
  QObject::connect(Main.box_userdel, &QAction::triggered, &Main, [&Main] { box_userdelExecute(Main); });
  Main.box_deptdel->setEnabled(true);
  Main.box_userdel->setEnabled(true);
  QObject::connect(Main.company_edit, &QAction::triggered, &Main, [&Main] { company_editExecute(Main); });
  QObject::connect(Main.box_deptadd, &QAction::triggered, &Main, [&Main] { box_deptaddExecute(Main); });
  QObject::connect(Main.box_deptedit, &QAction::triggered, &Main, [&Main] { box_depteditExecute(Main); });
  Main.company_edit->setEnabled(true);
  Main.box_deptedit->setEnabled(true);
  QTreeView* vst = Main.ts_userinfor->vst;
  // This connects to the selection model the view has now. QTreeView::setModel installs a new one,
  // so the tree's model has to be set before this runs or the action stops following the tree.
  QObject::connect(vst->selectionModel(), &QItemSelectionModel::currentChanged, &Main,
                   [&Main](const QModelIndex& Now) { Main.box_deptadd->setEnabled(Now.isValid()); });
}

}  // namespace corlane
