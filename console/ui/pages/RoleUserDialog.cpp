/*
 * Lets the user choose how the members of a role are moved or removed, passes that choice to the
 * core and keeps the roles page in step with what was stored. The constructor builds one page per
 * mode and shows the one for gaction; btn_okClick then starts the core, which answers through
 * three callbacks. Stored updates the page's records after a step, the second callback accepts the
 * dialog, and Failed makes it ready for another try.
 */
#include "console/ui/pages/RoleUserDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "console/ui/core/OrgModel.h"
#include "console/ui/core/Prompter.h"
#include "console/ui/core/RoleUserCore.h"
#include "console/ui/pages/RoleTreePage.h"

namespace corlane {

namespace {
constexpr const char* kSys = "系统提示";

// The radio buttons arrive without a parent and get this page as theirs through the layout. Qt
// keeps sibling radio buttons exclusive, so the move pair and the delete pair hold separate
// choices, and checking First gives the page an answer from the start.
QWidget* ActionPage(QWidget* Parent, const char* Question, QRadioButton* First, QRadioButton* Second, QPlainTextEdit* Memo) {
  auto* page = new QWidget(Parent);
  auto* l = new QVBoxLayout(page);
  l->addWidget(new QLabel(QString::fromUtf8(Question), page));
  l->addWidget(Memo, 1);
  l->addWidget(First);
  l->addWidget(Second);
  First->setChecked(true);
  return page;
}
}  // namespace

Tfrmrole_user::Tfrmrole_user(Tfrmrole_tree& Page, const TOrgModel& Model, int32_t Action, int32_t RoleId, int32_t NewRoleId,
                             int32_t CompanyId, std::vector<int32_t> Users, QWidget* AParent)
    : QDialog(AParent),
      useridArr(std::move(Users)),
      gcompanyid(CompanyId),
      groleid(RoleId),
      gaction(Action),
      gNewroleid(NewRoleId),
      FPage(Page),
      FCore(nullptr) {
  setObjectName("frmrole_user");
  setWindowTitle(QString::fromUtf8(gaction == gaMove ? "移动用户" : "删除用户"));
  mm_user = new QPlainTextEdit(this);
  mm_user->setReadOnly(true);
  QStringList names;
  for (int32_t user : useridArr) {
    // A user missing from UserHash still takes a place, as an empty name: for users 4, 9 and 6
    // with 9 unknown, two commas stand between the two names.
    auto it = Model.UserHash.find(std::to_string(user));
    names << (it == Model.UserHash.end() ? QString() : QString::fromStdString(it->second->realname));
  }
  mm_user->setPlainText(names.join(","));
  pc_action = new QStackedWidget(this);
  rb_cut = new QRadioButton(QString::fromUtf8("1.剪切：用户将被从原角色删除"));
  rb_copy = new QRadioButton(QString::fromUtf8("2.复制：用户还将继续存在于在原角色"));
  rb_delete = new QRadioButton(QString::fromUtf8("1.删除：用户将仅仅被从当前角色中删除"));
  rb_deleteall = new QRadioButton(QString::fromUtf8("2.全部删除：用户将被从所有的角色中删除"));
  // The memo sits on the page of the dialog's mode.
  const bool move = gaction == gaMove;
  ts_move = ActionPage(pc_action, "您确定要移动下列用户到指定角色？", rb_cut, rb_copy, move ? mm_user : new QPlainTextEdit());
  ts_delete =
      ActionPage(pc_action, "您确定要删除此角色下的用户吗？", rb_delete, rb_deleteall, move ? new QPlainTextEdit() : mm_user);
  pc_action->addWidget(ts_move);
  pc_action->addWidget(ts_delete);
  pc_action->setCurrentWidget(move ? ts_move : ts_delete);
  lbl_progress = new QLabel(this);
  btn_ok = new QPushButton(QString::fromUtf8("确定(&O)"), this);
  btn_cancel = new QPushButton(QString::fromUtf8("取消(&C)"), this);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(lbl_progress);
  buttons->addStretch();
  buttons->addWidget(btn_ok);
  buttons->addWidget(btn_cancel);
  auto* root = new QVBoxLayout(this);
  root->addWidget(pc_action, 1);
  root->addLayout(buttons);
  connect(btn_ok, &QPushButton::clicked, this, [this] { btn_okClick(); });
  connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Created last, when the widgets its callbacks touch exist. The core is given the old role only;
  // the new one follows with Move.
  FCore = new TRoleUserCore(this, useridArr, groleid, gcompanyid,
                            {[this](TRoleUserStep Step) { Stored(Step); },
                             [this] {
                               lbl_progress->clear();
                               accept();
                             },
                             [this](const std::string& Text) { Failed(Text); }});
}

void Tfrmrole_user::btn_okClick() {
  if (FCore->Busy()) return;
  // With nobody to act on, the dialog closes as accepted and the core is not started.
  if (useridArr.empty()) {
    accept();
    return;
  }
  // Only Failed enables it again; on success the dialog closes instead.
  btn_ok->setEnabled(false);
  if (gaction == gaDelete) {
    lbl_progress->setText(QString::fromUtf8("正在删除"));
    FCore->Remove(rb_deleteall->isChecked());
    return;
  }
  // Cut and copy both add to the new role first; a cut then removes from the old one.
  const bool cut = !rb_copy->isChecked();
  lbl_progress->setText(QString::fromUtf8(cut ? "正在剪切" : "正在复制"));
  FCore->Move(gNewroleid, cut);
}

// The radio choice is kept, so OK can start the same operation again. Records already changed
// through Stored are not rolled back here.
void Tfrmrole_user::Failed(const std::string& Text) {
  lbl_progress->clear();
  btn_ok->setEnabled(true);
  ConsolePrompter().Information(kSys, Text);
}

void Tfrmrole_user::Stored(TRoleUserStep Step) {
  switch (Step) {
    // Relies on the old role's records still having tag 0, so it must run before the drop of a
    // cut. With users 4 and 6, where 6 has tag -1 in groleid, only 4 is kept in gNewroleid.
    case TRoleUserStep::Added:
      // "移动数据": the members of the old role now hold the new one too.
      for (int32_t user : useridArr)
        if (TRoleUser* u = FPage.Member(user, groleid); u && u->tag == 0) FPage.KeepMember(user, gNewroleid);
      break;
    // For the page both mean that the users leave groleid; records a cut made in the new role
    // stay.
    case TRoleUserStep::Cut:
    case TRoleUserStep::Removed:
      FPage.DropMembers(useridArr, groleid);
      break;
    case TRoleUserStep::RemovedEverywhere:
      FPage.DropMembers(useridArr, groleid);
      FPage.DropMembersEverywhere(useridArr);
      break;
  }
}

}  // namespace corlane
