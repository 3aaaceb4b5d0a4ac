/*
 * Shows a modal dialog in which the administrator changes the login password. The name comes from
 * the saved login settings and cannot be edited. OK checks the new password and its repeat, then
 * hands the change to FCore, whose answer returns through Changed: a refusal leaves the dialog
 * open, success closes it as accepted.
 */
#include "console/ui/pages/ManagerPsChange.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/ui/core/ConsoleFolder.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/LoginSettings.h"
#include "console/ui/core/PasswordCore.h"
#include "console/ui/core/Prompter.h"
#include "console/ui/pages/PageKit.h"

namespace corlane {

namespace {
constexpr const char* kSys = "系统提示";

QLineEdit* Edit(QWidget* Parent, const char* Name, bool Masked) {
  auto* e = new QLineEdit(Parent);
  e->setObjectName(Name);
  if (Masked) e->setEchoMode(QLineEdit::Password);
  return e;
}

}  // namespace

// The callback given to FCore carries the answer to Changed. The window flags leave a title bar
// with a close button and no resizing.
TfrmManagerPsChange::TfrmManagerPsChange(QWidget* AParent)
    : QDialog(AParent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint),
      FCore(new TManagerPsChangeCore(this, [this](const std::string& Refusal) { Changed(Refusal); })) {
  setObjectName("frmManagerPsChange");
  setWindowTitle(QString::fromUtf8("管理员密码修改"));
  edt_username = Edit(this, "edt_username", false);
  edt_username->setReadOnly(true);
  edt_username->setStyleSheet("background: #e0e0e0;");
  edt_oldps = Edit(this, "edt_oldps", true);
  edt_ps = Edit(this, "edt_ps", true);
  edt_psOK = Edit(this, "edt_psOK", true);
  btn_ok = new QPushButton(QString::fromUtf8("确认(&O)"), this);
  btn_ok->setObjectName("btn_ok");
  btn_ok->setDefault(true);
  btn_cancel = new QPushButton(QString::fromUtf8("取消(&C)"), this);
  btn_cancel->setObjectName("btn_cancel");
  auto* form = new QFormLayout();
  form->addRow(QString::fromUtf8("用户名："), edt_username);
  form->addRow(QString::fromUtf8("旧密码："), edt_oldps);
  form->addRow(QString::fromUtf8("新密码："), edt_ps);
  form->addRow(QString::fromUtf8("确认新密码："), edt_psOK);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  buttons->addWidget(btn_ok);
  buttons->addWidget(btn_cancel);
  auto* root = new QVBoxLayout(this);
  root->addLayout(form);
  root->addLayout(buttons);
  // Must follow the layout, which determines sizeHint. The width is at least 320 and the height
  // stays as hinted: a hint of 280x190 gives 320x190.
  setFixedSize(sizeHint().expandedTo(QSize(320, 0)));

  edt_username->setText(QString::fromStdString(ReadLoginSettings(ConsoleFolder()).username));
  connect(btn_ok, &QPushButton::clicked, this, [this] { btn_okClick(); });
  connect(btn_cancel, &QPushButton::clicked, this, [this] { reject(); });
}

TfrmManagerPsChange::~TfrmManagerPsChange() = default;

void TfrmManagerPsChange::btn_okClick() {
  // Shows the text first and sets the focus after it, so the cursor is in the field to correct
  // once the message is closed.
  auto fail = [](QLineEdit* e, const char* Text) {
    ConsolePrompter().Information(kSys, Text);
    e->setFocus();
  };
  // The check and the change both use trimmed text, so spaces around a password never count. The
  // first failed check stops here, before anything is handed to the core.
  const TPasswordCheck check = CheckManagerPassword(Trimmed(edt_ps), Trimmed(edt_psOK));
  if (!check.Ok()) return fail(check.Field == pfNew ? edt_ps : edt_psOK, check.Text.c_str());
  FCore->Change(edt_username->text().toStdString(), AdminCompanyID, Trimmed(edt_oldps), Trimmed(edt_ps));
}

// An empty Refusal means success. On a refusal the typed passwords stay in the fields, so the user
// can correct one and press OK again.
void TfrmManagerPsChange::Changed(const std::string& Refusal) {
  if (!Refusal.empty()) {
    ConsolePrompter().Information(kSys, Refusal);
    return;
  }
  ConsolePrompter().Information(kSys, "密码修改成功");
  accept();
}

}  // namespace corlane
