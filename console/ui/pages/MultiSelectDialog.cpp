/*
 * Lists the companies by name and, on OK, copies the pressed one's id and name into two globals
 * that outlive the dialog. Cancelling leaves both as they were.
 */
#include "console/ui/pages/MultiSelectDialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "console/ui/core/OrgModel.h"
#include "console/ui/core/Prompter.h"

namespace corlane {

int32_t HeadOfficeID = 0;
std::string HeadOfficeName;

namespace {
constexpr int kIdRole = Qt::UserRole;
}

TfrmMulitSelect::TfrmMulitSelect(const TOrgModel& Model, QWidget* AParent) : QDialog(AParent) {
  setWindowTitle(QString::fromUtf8("域选择"));
  setObjectName("frmMulitSelect");
  tv_group = new QTreeWidget(this);
  tv_group->setHeaderHidden(true);
  for (const TDepartment* c : Model.CompanyList) {
    auto* item = new QTreeWidgetItem(tv_group, QStringList(QString::fromStdString(c->name)));
    // The item carries the company id itself, so btn_okClick needs no lookup in the model.
    item->setData(0, kIdRole, c->eid);
  }
  btn_ok = new QPushButton(QString::fromUtf8("确定"), this);
  btn_close = new QPushButton(QString::fromUtf8("取消"), this);
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(tv_group, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btn_ok);
  buttons->addWidget(btn_close);
  lay->addLayout(buttons);
  connect(tv_group, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* n, int) { Gnode = n; });
  connect(btn_ok, &QPushButton::clicked, this, [this] { btn_okClick(); });
  connect(btn_close, &QPushButton::clicked, this, [this] { reject(); });
}

// Without a pressed node it shows a notice and leaves the dialog open. An accepted dialog
// therefore means that id and name were written together from one node.
void TfrmMulitSelect::btn_okClick() {
  if (!Gnode) {
    ConsolePrompter().Information("系统提示", "请选中公司节点！");
    return;
  }
  HeadOfficeID = Gnode->data(0, kIdRole).toInt();
  HeadOfficeName = Gnode->text(0).toStdString();
  accept();
}

}  // namespace corlane
