/*
 * Shows one company's departments as a tree and returns the record picked as the new parent. The
 * constructor builds the model, opens the root and selects the current parent; the OK handler then
 * tests the pick against the excluded subtree before it stores the result and closes.
 */
#include "console/ui/pages/DeptInfoDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "console/ui/core/OrgModel.h"
#include "console/ui/core/OrgTreeModel.h"

namespace corlane {

namespace {
/// Whether T is D or lies below it.
bool Below(const TOrgModel& M, const TDepartment* D, const TDepartment* T) {
  // Climbs from T through its parents. The guard ends the walk if the parent links form a loop:
  // with 3 departments it takes at most 4 steps, then answers false.
  for (size_t guard = 0; T && guard <= M.DepartmentHash.size(); ++guard) {
    if (T == D) return true;
    if (T->superbm.empty()) return false;
    T = M.Department(T->eid, T->superbm);
  }
  return false;
}
}  // namespace

Tfrmdeptinfo::Tfrmdeptinfo(const TOrgModel& Model, int32_t Companyid, const std::string& Deptid, const TDepartment* Excluded,
                           QWidget* AParent)
    : QDialog(AParent), FModel(Model), FExcluded(Excluded) {
  setObjectName("frmdeptinfo");
  setWindowTitle(QString::fromUtf8("部门"));
  vst = new QTreeView(this);
  vst->setObjectName("vst");
  vst->setHeaderHidden(true);
  vstModel = new TOrgTreeModel(this);
  vstModel->MemBuildTree(Model, Companyid);
  vst->setModel(vstModel);
  auto* ok = new QPushButton(QString::fromUtf8("确定(&O)"), this);
  ok->setObjectName("btn_ok");
  auto* cancel = new QPushButton(QString::fromUtf8("取消(&C)"), this);
  cancel->setObjectName("Button1");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* root = new QVBoxLayout(this);
  root->addWidget(new QLabel(QString::fromUtf8("请在下面的树上选择上级部门："), this));
  root->addWidget(vst, 1);
  root->addLayout(buttons);
  resize(320, 420);
  connect(ok, &QPushButton::clicked, this, [this] { btn_okClick(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Only the root is opened here; SelectDept opens the path to its node.
  const QModelIndex top = vstModel->index(0, 0);
  vst->expand(top);
  if (!Deptid.empty()) SelectDept(Companyid, Deptid);
}

void Tfrmdeptinfo::SelectDept(int32_t Eid, const std::string& Bm) {
  const QModelIndex i = vstModel->FindDepartment(Eid, Bm);
  if (!i.isValid()) return;
  // Every ancestor has to be open for the node to be visible and scrolled to.
  for (QModelIndex p = i.parent(); p.isValid(); p = p.parent()) vst->expand(p);
  vst->setCurrentIndex(i);
  vst->scrollTo(i, QAbstractItemView::PositionAtCenter);
}

void Tfrmdeptinfo::btn_okClick() {
  // A refused pick returns without closing, so another node can be chosen. A null record is
  // accepted, which leaves Result() null.
  TDepartment* d = vstModel->Record(vst->currentIndex());
  // A department cannot move below itself.
  if (d && FExcluded && Below(FModel, FExcluded, d)) return;
  FResult = d;
  accept();
}

}  // namespace corlane
