/*
 * Asks for confirmation, sends the selected user's id with the command "UserFriendInit" through
 * TMsn, and reports the answer; the button and the bound action both lead to Execute.
 */
#include "console/ui/pages/UserFriendInitPage.h"

#include <QAction>
#include <QToolButton>
#include <QVBoxLayout>

#include "console/ui/core/CommonType.h"
#include "console/ui/core/Msn.h"
#include "console/ui/core/Prompter.h"

namespace corlane {

namespace {
constexpr const char* kSys = "系统提示";
}

TUserFriendInitPage::TUserFriendInitPage(std::function<TEmployee*()> Selected, QWidget* AParent)
    : QWidget(AParent), FSelected(std::move(Selected)) {
  setObjectName("ts_FriendInit");
  btn_init = new QToolButton(this);
  btn_init->setToolButtonStyle(Qt::ToolButtonTextOnly);
  auto* root = new QVBoxLayout(this);
  root->addWidget(btn_init);
  root->addStretch();
}

void TUserFriendInitPage::SetAction(QAction* Action) {
  // Clicking the button triggers Action, so one connection serves both. Binding the same action
  // twice would run Execute twice per trigger.
  btn_init->setDefaultAction(Action);
  connect(Action, &QAction::triggered, this, [this] { Execute(); });
}

void TUserFriendInitPage::Execute() {
  TEmployee* row = FSelected ? FSelected() : nullptr;
  if (!row || !ConsolePrompter().Confirm(kSys, "您是否要确定将此用户设置为所有用户的好友？")) return;
  auto* msn = new TMsn(this);
  msn->DisposeJson({{"fuserid", std::to_string(row->userid)}, {"cmd", "UserFriendInit"}}, [](const TJson& Answer) {
    if (!Answer.is_object()) return;
    // "OK" becomes the success text, while another result is shown as received; an answer that is
    // no object ends silently above.
    const std::string result = JsonText(Answer, "result");
    ConsolePrompter().Information(kSys, result == "OK" ? "初始化成功!" : result);
  });
}

}  // namespace corlane
