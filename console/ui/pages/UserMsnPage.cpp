/*
 * Builds a small account form, fills it from the server and posts the edited account back. ShowMsn
 * asks for one user's account and fills the edits when the answer comes, while btn_MsnClick trims
 * and checks both edits and posts them for the row selected at that moment. Both directions pass
 * the same key text and IV from ConsoleKeys.
 */
#include "console/ui/pages/UserMsnPage.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/TextUtils.h"
#include "console/ui/core/CommonType.h"
#include "console/ui/core/ConsoleKeys.h"
#include "console/ui/core/Msn.h"
#include "console/ui/core/Prompter.h"

namespace corlane {

namespace {
constexpr const char* kSys = "系统提示";
}

TUserMsnPage::TUserMsnPage(std::function<TEmployee*()> Selected, QWidget* AParent)
    : QWidget(AParent), FSelected(std::move(Selected)) {
  setObjectName("ts_Msn");
  edt_MsnCode = new QLineEdit(this);
  edt_MsnCode->setObjectName("edt_MsnCode");
  edt_MsnPs = new QLineEdit(this);
  edt_MsnPs->setObjectName("edt_MsnPs");
  edt_MsnPs->setEchoMode(QLineEdit::Password);
  btn_Msn = new QPushButton(QString::fromUtf8("修改"), this);
  auto* form = new QFormLayout();
  form->addRow(QString::fromUtf8("MSN账号："), edt_MsnCode);
  form->addRow(QString::fromUtf8("MSN密码："), edt_MsnPs);
  auto* root = new QVBoxLayout(this);
  root->addLayout(form);
  root->addWidget(btn_Msn, 0, Qt::AlignLeft);
  root->addStretch();
  connect(btn_Msn, &QPushButton::clicked, this, [this] { btn_MsnClick(); });
}

void TUserMsnPage::ShowMsn(int32_t UserId) {
  auto* msn = new TMsn(this);
  msn->MsnGet(std::to_string(UserId), [this, UserId](const TJson& Answer) {
    // The selection may have moved while the request was out, so the row is looked up again: an
    // answer for user 7 is dropped once user 8 is selected.
    TEmployee* row = FSelected ? FSelected() : nullptr;
    if (!row || row->userid != UserId) return;
    edt_MsnCode->clear();
    edt_MsnPs->clear();
    // The edits are already empty here, so an answer that is not an object leaves a blank form,
    // not the previous user's account.
    if (!Answer.is_object()) return;
    edt_MsnCode->setText(QString::fromStdString(JsonText(Answer, "msncode")));
    const TConsoleKeys& k = ConsoleKeys();
    edt_MsnPs->setText(QString::fromStdString(MsnPassword(JsonText(Answer, "msnps"), k.MsnKeyText, k.CipherIV)));
  });
}

void TUserMsnPage::btn_MsnClick() {
  const std::string code = TrimString(edt_MsnCode->text().toStdString());
  const std::string ps = TrimString(edt_MsnPs->text().toStdString());
  if (code.empty()) {
    ConsolePrompter().Information(kSys, "MSN账号为空！");
    return;
  }
  if (ps.empty()) {
    ConsolePrompter().Information(kSys, "MSN密码为空！");
    return;
  }
  TEmployee* row = FSelected ? FSelected() : nullptr;
  if (!row) return;
  const TConsoleKeys& k = ConsoleKeys();
  auto* msn = new TMsn(this);
  msn->MsnPost(std::to_string(row->userid), code, ps, k.MsnKeyText, k.CipherIV, [](const TJson& Answer) {
    // Success needs an object whose result reads "1"; any other answer is reported as 失败.
    const bool ok = Answer.is_object() && JsonText(Answer, "result") == "1";
    ConsolePrompter().Information(kSys, std::string("MSN信息更新") + (ok ? "成功" : "失败"));
  });
}

}  // namespace corlane
