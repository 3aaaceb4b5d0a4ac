/*
 * Lists the captions of a user's roles and opens the role picker for the selected user. AskRoles
 * hands the request to FCore, which calls ShowRoles back, and the list is then refilled from
 * FModel.UserRoleList.
 */
#include "console/ui/pages/UserRolePage.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/OrgModel.h"
#include "console/ui/pages/DialogRunner.h"
#include "console/ui/pages/NodeIcons.h"
#include "console/ui/pages/RolesSelectDialog.h"

namespace corlane {

TUserRolePage::TUserRolePage(TOrgModel& Model, TRequestQueue* Task, QWidget* AParent)
    : QWidget(AParent), FModel(Model), FCore(Model, *Task, [this](bool Show) { ShowRoles(Show); }) {
  setObjectName("ts_role");
  lbl_username = new QLabel(this);
  lb_role = new QListWidget(this);
  ShowNodeImages(lb_role, niRole);
  lb_role->setObjectName("lb_role");
  btn_roleadd = new QPushButton(QString::fromUtf8("添加(&A)"), this);
  auto* root = new QVBoxLayout(this);
  root->addWidget(lbl_username);
  root->addWidget(new QLabel(QString::fromUtf8("具有的角色:"), this));
  root->addWidget(lb_role, 1);
  root->addWidget(btn_roleadd, 0, Qt::AlignRight);
  connect(btn_roleadd, &QPushButton::clicked, this, [this] { btn_roleaddClick(); });
}

void TUserRolePage::AskRoles(int32_t UserId, int32_t Tag) { FCore.Ask(UserId, Tag); }

void TUserRolePage::ShowRoles(bool Show) {
  // With Show false the list on screen stays as it was.
  if (!Show) return;
  lb_role->clear();
  for (const auto& r : FModel.UserRoleList) lb_role->addItem(QString::fromStdString(r->caption));
}

void TUserRolePage::btn_roleaddClick() {
  TEmployee* row = Selected ? Selected() : nullptr;
  // The picker opens only when the roles held by the core belong to the selected row; after a
  // change of selection the click does nothing until they match again.
  if (!row || row->userid != FCore.RolesOf()) return;
  Tfrmroles_select box(FModel, CurrCompanyID, row->userid, 1, RolePage ? RolePage() : nullptr, lb_role, this);
  ConsoleDialogRunner().Run(box);
}

}  // namespace corlane
