/*
 * Asks for the name of a label node and accepts only one that is not blank. The caller reads
 * edt_name after the dialog is accepted and must trim it itself, since the check trims a copy.
 */
#include "console/ui/pages/ViewLabelDialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "console/ui/core/Prompter.h"

namespace corlane {

TfrmView_adddept::TfrmView_adddept(QWidget* AParent) : QDialog(AParent) {
  setWindowTitle(QString::fromUtf8("创建标签节点名称"));
  setObjectName("frmView_adddept");
  edt_name = new QLineEdit(this);
  btn_ok = new QPushButton(QString::fromUtf8("确定(&O)"), this);
  btn_cancel = new QPushButton(QString::fromUtf8("取消(&C)"), this);
  auto* form = new QFormLayout(this);
  form->addRow(QString::fromUtf8("节点名称："), edt_name);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btn_ok);
  buttons->addWidget(btn_cancel);
  form->addRow(buttons);
  connect(btn_ok, &QPushButton::clicked, this, [this] { btn_okClick(); });
  connect(btn_cancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TfrmView_adddept::btn_okClick() {
  // A name of spaces alone counts as empty, and the dialog then stays open.
  if (edt_name->text().trimmed().isEmpty()) {
    ConsolePrompter().Information("系统提示", "节点名称不能为空！");
    return;
  }
  accept();
}

}  // namespace corlane
