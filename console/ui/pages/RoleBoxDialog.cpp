/*
 * Lets the user edit a role's name, description and rights and passes them to FCore for storing.
 * The list widget itself holds the rights, caption in column 0 and id in column 1, and is read
 * back when they are needed. The rights dialog replaces that list and leaves its limits in
 * GLimitRight until the next OK. FCore reports back through callbacks: rights to list, a role
 * stored, closing the dialog, or a text to show.
 */
#include "console/ui/pages/RoleBoxDialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <set>

#include "base/TextUtils.h"
#include "console/ui/core/Prompter.h"
#include "console/ui/core/RoleBoxCore.h"
#include "console/ui/pages/DialogRunner.h"
#include "console/ui/pages/NodeIcons.h"
#include "console/ui/pages/RoleRightOptionDialog.h"
#include "console/ui/pages/RoleTreePage.h"

namespace corlane {

namespace {
constexpr const char* kSys = "系统提示";
}

Tfrmrole_box::Tfrmrole_box(Tfrmrole_tree& Page, int32_t Tag, int32_t RoleId, int32_t CompanyId, QWidget* AParent)
    : QDialog(AParent), gTag(Tag), localcurr_Companyid(CompanyId), FPage(Page), FCore(nullptr) {
  setObjectName("frmrole_box");
  setWindowTitle(QString::fromUtf8(Tag == 1 ? "添加角色" : "修改角色"));
  edt_name = new QLineEdit(this);
  edt_name->setObjectName("edt_name");
  mm_desc = new QPlainTextEdit(this);
  lv_right = new QTreeWidget(this);
  ShowNodeImages(lv_right, niRight);
  lv_right->setRootIsDecorated(false);
  lv_right->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lv_right->setHeaderLabels({QString::fromUtf8("权限名称"), QString::fromUtf8("权限ID号")});
  btn_right = new QPushButton(QString::fromUtf8("权限(&P)"), this);
  btn_del = new QPushButton(QString::fromUtf8("删除(&D)"), this);
  btn_ok = new QPushButton(QString::fromUtf8("确定(&O)"), this);
  btn_cancel = new QPushButton(QString::fromUtf8("取消(&C)"), this);
  auto* form = new QFormLayout();
  form->addRow(QString::fromUtf8("角色名称："), edt_name);
  form->addRow(QString::fromUtf8("角色描述："), mm_desc);
  auto* rb = new QHBoxLayout();
  rb->addWidget(btn_right);
  rb->addWidget(btn_del);
  rb->addStretch();
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  buttons->addWidget(btn_ok);
  buttons->addWidget(btn_cancel);
  auto* root = new QVBoxLayout(this);
  root->addLayout(form);
  root->addWidget(lv_right, 1);
  root->addLayout(rb);
  root->addLayout(buttons);
  connect(btn_right, &QPushButton::clicked, this, [this] { btn_rightClick(); });
  connect(btn_del, &QPushButton::clicked, this, [this] { btn_delClick(); });
  connect(btn_ok, &QPushButton::clicked, this, [this] { btn_okClick(); });
  connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Created once the widgets exist, because its callbacks fill the list and close the dialog.
  FCore = new TRoleBoxCore(this, Tag, RoleId, CompanyId,
                           {[this](const std::vector<int32_t>& Rights) {
                              for (int32_t id : Rights) {
                                TRightRec* r = FPage.RightRec(id);
                                // A right the page has no record of still gets a row, so its id is
                                // not lost on saving: id 1 gets the fixed caption, another unknown
                                // id an empty one.
                                AddRight(id, r ? r->caption : id == 1 ? "全部权限" : std::string());
                              }
                            },
                            [this](bool Create, int32_t Role, const std::string& Name, const std::string& Desc,
                                   const std::vector<TBoxRight>& Rights) { Stored(Create, Role, Name, Desc, Rights); },
                            [this] { accept(); }, [](const std::string& Text) { ConsolePrompter().Information(kSys, Text); }});
  edt_name->setFocus();
}

// Compares ids, not captions; on a duplicate the first row and its caption stay.
void Tfrmrole_box::AddRight(int32_t RightId, const std::string& Caption) {
  for (int i = 0; i < lv_right->topLevelItemCount(); ++i)
    if (lv_right->topLevelItem(i)->text(1).toInt() == RightId) return;
  new QTreeWidgetItem(lv_right, {QString::fromStdString(Caption), QString::number(RightId)});
}

std::vector<int32_t> Tfrmrole_box::ListedRights() const {
  std::vector<int32_t> out;
  for (int i = 0; i < lv_right->topLevelItemCount(); ++i) out.push_back(lv_right->topLevelItem(i)->text(1).toInt());
  return out;
}

// Opens with the listed rights ticked. Cancel leaves the list and GLimitRight untouched; OK
// rebuilds the list from the ticks, in the order of the dialog's tree.
void Tfrmrole_box::btn_rightClick() {
  Tfrmrole_right_option option(localcurr_Companyid, FCore->RoleId());
  const std::vector<int32_t> listed = ListedRights();
  option.InitRightAndOption(FPage.CatalogueRights(), std::set<int32_t>(listed.begin(), listed.end()));
  if (ConsoleDialogRunner().Run(option) != QDialog::Accepted) return;
  lv_right->clear();
  for (const auto& [id, caption] : option.CheckedRights()) AddRight(id, caption);
  // Empty when the dialog never received the stored limits; this also replaces limits confirmed
  // earlier but not yet saved.
  GLimitRight = option.SaveLimitOptionToRoleToJson();
}

void Tfrmrole_box::btn_delClick() {
  const QList<QTreeWidgetItem*> selected = lv_right->selectedItems();
  // Nothing selected ends here without a question, as the second test is then not evaluated.
  if (selected.isEmpty() || !ConsolePrompter().Confirm("删除提示", "您确定要删除选中的权限项？")) return;
  // Deleting an item takes it out of the tree. That is harmless to the loop, which runs over a
  // separate list of pointers. The stored role changes only with OK.
  qDeleteAll(selected);
}

// A name of blanks counts as empty after trimming and stops the save, with the focus put back on
// the field. The rights are copied out of the rows as pairs of id and caption.
void Tfrmrole_box::btn_okClick() {
  const std::string name = TrimString(edt_name->text().toStdString());
  if (name.empty()) {
    ConsolePrompter().Information(kSys, "角色名称不允许为空!");
    edt_name->setFocus();
    return;
  }
  std::vector<TBoxRight> rights;
  for (int i = 0; i < lv_right->topLevelItemCount(); ++i)
    rights.emplace_back(lv_right->topLevelItem(i)->text(1).toInt(), lv_right->topLevelItem(i)->text(0).toStdString());
  FCore->Save(name, TrimString(mm_desc->toPlainText().toStdString()), std::move(rights), GLimitRight);
  // The limits go out with one save; another OK without reopening the rights dialog passes an
  // empty text.
  GLimitRight.clear();
}

// Tells the page first, then empties the list. After a creation the name and description are
// cleared as well, leaving a blank form; after an edit they stay. Closing is a separate callback
// of FCore.
void Tfrmrole_box::Stored(bool Create, int32_t RoleId, const std::string& Name, const std::string& Desc,
                          const std::vector<std::pair<int32_t, std::string>>& Rights) {
  FPage.RoleStored(Create, RoleId, Name, Desc, localcurr_Companyid, Rights);
  lv_right->clear();
  if (Create) {
    edt_name->clear();
    mm_desc->clear();
  }
}

}  // namespace corlane
