/*
 * Edits the roles of one user as a complete list: roles are copied from the company's list on the
 * left to the chosen list on the right, and the right list is stored as a whole. The rows
 * themselves are the working state, with the caption in column 0 and the role id in column 1, from
 * which ChosenRoles reads the ids back. Nothing outside the dialog changes until the core calls
 * Stored, which brings the roles page and the role box up to date and closes the dialog.
 */
#include "console/ui/pages/RolesSelectDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <unordered_set>

#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/OrgModel.h"
#include "console/ui/core/Prompter.h"
#include "console/ui/core/RolesSelectCore.h"
#include "console/ui/pages/NodeIcons.h"
#include "console/ui/pages/RoleTreePage.h"

namespace corlane {

namespace {
constexpr const char* kSys = "系统提示";

// Both lists are built alike because rows are copied between them and column 1 is read as the id.
// Extended selection lets one click on add or delete handle several rows.
QTreeWidget* RoleList(QWidget* Parent, const char* Name) {
  auto* l = new QTreeWidget(Parent);
  l->setObjectName(Name);
  ShowNodeImages(l, niRole);
  l->setRootIsDecorated(false);
  l->setSelectionMode(QAbstractItemView::ExtendedSelection);
  l->setHeaderLabels({QString::fromUtf8("角色名称"), QString::fromUtf8("ID标识")});
  return l;
}

// The item is owned by List, which it joins on construction. The id is kept as text, so
// ChosenRoles has to convert it back.
void AddRole(QTreeWidget* List, const TRole& R) {
  new QTreeWidgetItem(List, {QString::fromStdString(R.caption), QString::number(R.roleid)});
}
}  // namespace

// The lists are filled once, from what the model holds at this moment, so CompanyRoleList and
// UserRoleList must be loaded before the dialog is built. The error callback only shows its text:
// the dialog stays open with the choice intact.
Tfrmroles_select::Tfrmroles_select(TOrgModel& Model, int32_t CompanyId, int32_t UserId, int32_t Tag, Tfrmrole_tree* Page,
                                   QListWidget* RoleBox, QWidget* AParent)
    : QDialog(AParent),
      companyid(CompanyId),
      guserid(UserId),
      gtag(Tag),
      FModel(Model),
      FPage(Page),
      FRoleBox(RoleBox),
      FCore(new TRolesSelectCore(this, Model, UserId, CompanyId,
                                 {[this](const std::vector<int32_t>& Left,
                                         const std::vector<std::pair<int32_t, std::string>>& Held) { Stored(Left, Held); },
                                  [](const std::string& Text) { ConsolePrompter().Information(kSys, Text); }})) {
  setObjectName("frmroles_select");
  setWindowTitle(QString::fromUtf8("角色选择"));
  lv_org = RoleList(this, "lv_org");
  lv_dest = RoleList(this, "lv_dest");
  lbl_dest = new QLabel(this);
  btn_add = new QPushButton(QString::fromUtf8("添加(&A)"), this);
  btn_del = new QPushButton(QString::fromUtf8("删除(&D)"), this);
  btn_ok = new QPushButton(QString::fromUtf8("确定(&O)"), this);
  btn_cancel = new QPushButton(QString::fromUtf8("取消(&C)"), this);
  auto* left = new QVBoxLayout();
  left->addWidget(new QLabel(QString::fromUtf8("请在下面角色列表选中人员所属角色："), this));
  left->addWidget(lv_org, 1);
  auto* mid = new QVBoxLayout();
  mid->addStretch();
  mid->addWidget(btn_add);
  mid->addWidget(btn_del);
  mid->addStretch();
  auto* right = new QVBoxLayout();
  right->addWidget(lbl_dest);
  right->addWidget(lv_dest, 1);
  auto* lists = new QHBoxLayout();
  lists->addLayout(left, 1);
  lists->addLayout(mid);
  lists->addLayout(right, 1);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  buttons->addWidget(btn_ok);
  buttons->addWidget(btn_cancel);
  auto* root = new QVBoxLayout(this);
  root->addLayout(lists, 1);
  root->addLayout(buttons);
  resize(560, 400);

  // The model's lists are filtered by eid, so roles of another company show on neither side.
  for (const auto& r : FModel.CompanyRoleList)
    if (r->eid == companyid) AddRole(lv_org, *r);
  for (const auto& r : FModel.UserRoleList)
    if (r->eid == companyid) AddRole(lv_dest, *r);
  UpdateCount();
  connect(btn_add, &QPushButton::clicked, this, [this] { btn_addClick(); });
  connect(lv_org, &QTreeWidget::itemDoubleClicked, this, [this] { btn_addClick(); });
  connect(btn_del, &QPushButton::clicked, this, [this] { btn_delClick(); });
  connect(lv_dest, &QTreeWidget::itemDoubleClicked, this, [this] { btn_delClick(); });
  connect(btn_ok, &QPushButton::clicked, this, [this] { btn_okClick(); });
  connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Has to be called after each change to lv_dest, since the label does not follow the list by
// itself.
void Tfrmroles_select::UpdateCount() {
  lbl_dest->setText(QString::fromUtf8("已选中角色，当前个数(%1)").arg(lv_dest->topLevelItemCount()));
}

std::vector<int32_t> Tfrmroles_select::ChosenRoles() const {
  std::vector<int32_t> out;
  for (int i = 0; i < lv_dest->topLevelItemCount(); ++i) out.push_back(lv_dest->topLevelItem(i)->text(1).toInt());
  return out;
}

void Tfrmroles_select::btn_addClick() {
  const std::vector<int32_t> chosen = ChosenRoles();
  // Starts with the ids already on the right; insert reports true only for a new id. With 3 and 5
  // chosen and rows 5 and 7 selected, only 7 is added. A role listed twice on the left is also
  // added once.
  std::unordered_set<int32_t> there(chosen.begin(), chosen.end());
  for (int i = 0; i < lv_org->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = lv_org->topLevelItem(i);
    if (row->isSelected() && there.insert(row->text(1).toInt()).second)
      new QTreeWidgetItem(lv_dest, {row->text(0), row->text(1)});
  }
  UpdateCount();
}

void Tfrmroles_select::btn_delClick() {
  // selectedItems returns its own list, so deleting while walking it is possible; each deleted
  // item takes itself out of the tree.
  qDeleteAll(lv_dest->selectedItems());
  UpdateCount();
}

// Sends the full list rather than the differences, and an emptied right list goes out as an empty
// one. The result comes back through Stored or the error callback.
void Tfrmroles_select::btn_okClick() {
  if (FCore->Busy()) return;
  FCore->Store(ChosenRoles(), gtag);
}

void Tfrmroles_select::Stored(const std::vector<int32_t>& Left, const std::vector<std::pair<int32_t, std::string>>& Held) {
  // Left holds the roles to drop for this user and Held those to keep. Dropping goes first, so a
  // role named in both would end up kept.
  if (FPage) {
    for (int32_t role : Left) FPage->DropMembers({guserid}, role);
    for (const auto& [role, caption] : Held) FPage->KeepMember(guserid, role);
  }
  // The user page lists the roles of the user and company it shows only.
  if (FRoleBox && guserid == CurrUserID && companyid == CurrCompanyID) {
    // Rebuilt from Held, the stored result, and not from the rows of lv_dest.
    FRoleBox->clear();
    for (const auto& [role, caption] : Held) FRoleBox->addItem(QString::fromStdString(caption));
  }
  accept();
}

}  // namespace corlane
