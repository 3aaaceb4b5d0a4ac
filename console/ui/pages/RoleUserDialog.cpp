#include "console/ui/pages/RoleUserDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "console/net/ConsoleHeads.h"
#include "console/ui/core/OrgModel.h"
#include "console/ui/core/Prompter.h"
#include "console/ui/core/RequestQueue.h"
#include "console/ui/pages/RoleTreePage.h"

namespace corlane {

namespace {
constexpr const char* kSys = "系统提示";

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
      IMHttpTask(new TRequestQueue(this)) {
  setObjectName("frmrole_user");
  setWindowTitle(QString::fromUtf8(gaction == gaMove ? "移动用户" : "删除用户"));
  mm_user = new QPlainTextEdit(this);
  mm_user->setReadOnly(true);
  QStringList names;
  for (int32_t user : useridArr) {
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
  IMHttpTask->Routes().RegisterAll([this](TIMPacket* p, TIMPacket* r) {
    if (r) OnAnswer(p, r);
  });
}

void Tfrmrole_user::Send(int32_t State, int32_t Tag, const TJson& Json) {
  IMHttpTask->Send("setemp_role", {{"json", JsonToAscii(Json)}}, State, {{"tag", Tag}});
}

void Tfrmrole_user::btn_okClick() {
  if (IMHttpTask->Pending() > 0) return;
  TJson users = NewJsonArray();
  for (int32_t user : useridArr) users.push_back({{"u", user}});
  if (gaction == gaDelete) {
    if (useridArr.empty()) {
      accept();
      return;
    }
    const int32_t dtag = rb_deleteall->isChecked() ? 2 : 1;
    lbl_progress->setText(QString::fromUtf8("正在删除"));
    btn_ok->setEnabled(false);
    Send(ruDelete, dtag, {{"user", users}, {"tag", 3}, {"dtag", dtag}, {"roleid", groleid}, {"companyid", gcompanyid}});
    return;
  }
  if (useridArr.empty()) {
    accept();
    return;
  }
  // Cut and copy both add to the new role first; a cut then removes from the old one.
  const int32_t mode = rb_copy->isChecked() ? 2 : 1;
  lbl_progress->setText(QString::fromUtf8(mode == 1 ? "正在剪切" : "正在复制"));
  btn_ok->setEnabled(false);
  Send(ruAdd, mode, {{"user", users}, {"tag", 1}, {"roleid", gNewroleid}, {"companyid", gcompanyid}});
}

void Tfrmrole_user::Failed(const char* Text) {
  lbl_progress->clear();
  btn_ok->setEnabled(true);
  ConsolePrompter().Information(kSys, Text);
}

void Tfrmrole_user::OnAnswer(TIMPacket* Packet, TIMPacket* Request) {
  const int32_t state = GetRequestSessionInt(Request->Heads(), "CurrProcessState");
  const int32_t tag = GetRequestSessionInt(Request->Heads(), "tag");
  const bool ok = Packet && JsonText(Packet->Heads(), "result") == "成功";
  if (state == ruDelete) {
    if (!ok) return Failed("删除用户失败");
    FPage.DropMembers(useridArr, groleid);
    if (tag == 2) FPage.DropMembersEverywhere(useridArr);
    lbl_progress->clear();
    accept();
    return;
  }
  if (!ok) return Failed("移动用户失败");
  if (state == ruAdd) {
    // "移动数据": the members of the old role now hold the new one too.
    for (int32_t user : useridArr)
      if (TRoleUser* u = FPage.Member(user, groleid); u && u->tag == 0) FPage.KeepMember(user, gNewroleid);
    if (tag == 1) {
      TJson users = NewJsonArray();
      for (int32_t user : useridArr) users.push_back({{"u", user}});
      Send(ruCut, 1, {{"user", users}, {"tag", 3}, {"dtag", 1}, {"roleid", groleid}, {"companyid", gcompanyid}});
      return;
    }
  } else if (state == ruCut) {
    FPage.DropMembers(useridArr, groleid);
  }
  lbl_progress->clear();
  accept();
}

}  // namespace corlane
