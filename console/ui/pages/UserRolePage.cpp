#include "console/ui/pages/UserRolePage.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/net/ConsoleHeads.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/OrgLoad.h"
#include "console/ui/core/OrgModel.h"
#include "console/ui/core/RequestQueue.h"
#include "console/ui/core/StateDispatcher.h"
#include "console/ui/pages/DialogRunner.h"
#include "console/ui/pages/NodeIcons.h"
#include "console/ui/pages/RolesSelectDialog.h"

namespace corlane {

namespace {
/// The array Name of an answer's content (empty when absent).
TJson Rows(TIMPacket* Packet, const char* Name) {
  const TJson j = ParseJson(PacketBody(Packet));
  if (!j.is_object() || !j.contains(Name) || !j[Name].is_array()) return NewJsonArray();
  return j[Name];
}
}  // namespace

TUserRolePage::TUserRolePage(TOrgModel& Model, TRequestQueue* Task, TStateDispatcher& Dispatcher, QWidget* AParent)
    : QWidget(AParent), FModel(Model), FTask(Task) {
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
  Dispatcher.Register(urCompanyRoles, [this](TIMPacket* p, TIMPacket* r) { OnCompanyRoles(p, r); });
  Dispatcher.Register(urUserRoles, [this](TIMPacket* p, TIMPacket* r) { OnUserRoles(p, r); });
}

void TUserRolePage::AskRoles(int32_t UserId, int32_t Tag) {
  FModel.SetCompanyRoles({});
  FModel.SetUserRoles({});
  FRolesOf = 0;
  FTask->Send("getrole", {{"id", LoginCompanyID}}, urCompanyRoles, {{"tag", Tag}, {"userid", UserId}, {"ask", ++FAsk}});
}

void TUserRolePage::OnCompanyRoles(TIMPacket* Packet, TIMPacket* Request) {
  const int32_t user = GetRequestSessionInt(Request->Heads(), "userid");
  if (user != CurrUserID || GetRequestSessionInt(Request->Heads(), "ask") != FAsk || PacketBody(Packet).empty()) return;
  std::vector<std::unique_ptr<TRole>> roles;
  for (const TJson& e : Rows(Packet, "roles")) roles.push_back(RoleFromRow(e));
  FModel.SetCompanyRoles(std::move(roles));
  FTask->Send("getemp_role", {{"userid", user}, {"eid", CurrCompanyID}}, urUserRoles,
              {{"tag", GetRequestSessionInt(Request->Heads(), "tag")}, {"userid", user}, {"ask", FAsk}});
}

void TUserRolePage::OnUserRoles(TIMPacket* Packet, TIMPacket* Request) {
  const TJson& h = Request->Heads();
  if (GetRequestSessionInt(h, "userid") != CurrUserID || GetRequestSessionInt(h, "ask") != FAsk || PacketBody(Packet).empty())
    return;
  FRolesOf = CurrUserID;
  const bool show = GetRequestSessionInt(Request->Heads(), "tag") == 1;
  if (show) lb_role->clear();
  std::vector<std::unique_ptr<TRole>> roles;
  for (const TJson& e : Rows(Packet, "emp_role")) {
    std::unique_ptr<TRole> r = RoleFromRow(e);
    if (show) lb_role->addItem(QString::fromStdString(r->caption));
    roles.push_back(std::move(r));
  }
  FModel.SetUserRoles(std::move(roles));
}

void TUserRolePage::btn_roleaddClick() {
  TEmployee* row = Selected ? Selected() : nullptr;
  if (!row || row->userid != FRolesOf) return;
  Tfrmroles_select box(FModel, CurrCompanyID, row->userid, 1, RolePage ? RolePage() : nullptr, lb_role, this);
  ConsoleDialogRunner().Run(box);
}

}  // namespace corlane
