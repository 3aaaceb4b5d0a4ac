/*
 * Sets a new password for the user whose name is shown. ShowUser fills the read-only name and
 * empties both password edits; btn_psClick checks the two entries and hands the password to FCore,
 * whose result comes back through Changed. The id sent is the global CurrUserID, so it has to
 * belong to the user on show when the button is pressed.
 */
#include "console/ui/pages/UserPasswordPage.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/ui/core/CommonType.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/Prompter.h"
#include "console/ui/core/RequestQueue.h"
#include "console/ui/pages/PageKit.h"

namespace corlane {

namespace {
constexpr const char* kTitle = "修改密码提示";

QLineEdit* Masked(QWidget* Parent, const char* Name) {
  auto* e = new QLineEdit(Parent);
  e->setObjectName(Name);
  e->setEchoMode(QLineEdit::Password);
  return e;
}
}  // namespace

TUserPasswordPage::TUserPasswordPage(TRequestQueue* Task, QWidget* AParent)
    : QWidget(AParent), FCore(*Task, upSetPassword, [this](bool Ok) { Changed(Ok); }) {
  setObjectName("ts_ps");
  edt_name = new QLineEdit(this);
  edt_name->setObjectName("edt_name");
  edt_name->setReadOnly(true);
  edt_password = Masked(this, "edt_password");
  edt_passwordOK = Masked(this, "edt_passwordOK");
  btn_ps = new QPushButton(QString::fromUtf8("修改(&E)"), this);
  auto* form = new QFormLayout();
  form->addRow(QString::fromUtf8("当前选中的用户名:"), edt_name);
  form->addRow(QString::fromUtf8("输入新密码:"), edt_password);
  form->addRow(QString::fromUtf8("重新输入新密码:"), edt_passwordOK);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  buttons->addWidget(btn_ps);
  auto* root = new QVBoxLayout(this);
  root->addLayout(form);
  root->addLayout(buttons);
  root->addStretch();
  connect(btn_ps, &QPushButton::clicked, this, [this] { btn_psClick(); });
}

void TUserPasswordPage::ShowUser(const TEmployee& Emp) {
  edt_name->setText(QString::fromStdString(Emp.username + "(" + Emp.realname + ")"));
  edt_password->clear();
  edt_passwordOK->clear();
}

void TUserPasswordPage::ClearPage() {
  edt_name->clear();
  edt_password->clear();
  edt_passwordOK->clear();
}

void TUserPasswordPage::btn_psClick() {
  // An empty name means that no user is shown. ShowUser puts at least "()" there, even for a
  // record whose names are both empty.
  if (edt_name->text().isEmpty()) return;
  const std::string password = Trimmed(edt_password);
  const TPasswordCheck check = CheckUserPassword(password, Trimmed(edt_passwordOK));
  if (!check.Ok()) {
    ConsolePrompter().Information(kTitle, check.Text);
    // When the check blames the confirmation, its text is selected so that typing replaces it;
    // otherwise the focus goes to the first edit.
    if (check.Field == pfConfirm) edt_passwordOK->selectAll();
    (check.Field == pfConfirm ? edt_passwordOK : edt_password)->setFocus();
    return;
  }
  FCore.Change(CurrUserID, password);
}

// Neither outcome clears the edits, so after a failure the same entry can be sent again.
void TUserPasswordPage::Changed(bool Ok) {
  if (!Ok) {
    ConsolePrompter().Information(kTitle, "密码修改失败！");
    edt_password->setFocus();
    return;
  }
  ConsolePrompter().Information(kTitle, "密码修改成功！");
}

}  // namespace corlane
