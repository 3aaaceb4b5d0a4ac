/*
 * Shows a tree of rights to tick and a set of boxes for a role's limits, and hands both back to
 * the caller after OK. The caller has to run InitRightAndOption before showing the dialog: it
 * fills the tree and asks FCore for the stored limits. OnLimits then fills the boxes and enables
 * OK. Afterwards CheckedRights and SaveLimitOptionToRoleToJson read the results straight from the
 * widgets.
 */
#include "console/ui/pages/RoleRightOptionDialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "console/ui/core/CommonType.h"
#include "console/ui/core/RoleLimitCore.h"
#include "console/ui/pages/NodeIcons.h"

namespace corlane {

namespace {
/// The boxes in the order of RoleLimitKeys().
struct TLimitBox {
  // Default is only the hint printed beside the box; it is never entered as a value.
  const char *Name, *Label, *Default;
  // Suggestions for the drop-down; the box is editable, so other numbers can be typed.
  std::vector<int> Choices;
};

// Position matters twice: entry i takes key i of RoleLimitKeys(), and the constructor groups by
// index, 0 to 2 file sizes, 3 to 5 head counts, 6 to 10 communication. An entry added or moved
// needs both adjusted.
const std::vector<TLimitBox>& Boxes() {
  static const std::vector<int> persons = {0, 10, 20, 50, 100, 150, 200};
  static const std::vector<int> small = {0, 1, 2, 3, 4, 5, 10, 15, 20};
  static const std::vector<TLimitBox> boxes = {
      {"cmb_singlefsize", "单发在线文件大小：", "(默认100)", {0, 5, 10, 50, 100, 200, 500}},
      {"cmb_offilefile", "单发离线文件大小：", "(默认50)", small},
      {"cmb_groupfsize", "群发文件大小：", "(默认50)", small},
      {"cmb_GSendMsgCount", "群发消息人数：", "(默认50)", persons},
      {"cmb_GSendFileCount", "群发文件人数：", "(默认50)", persons},
      {"cmb_GCreateCount", "群组创建人数：", "(默认50)", persons},
      {"cmb_Sms", "短信群发：", "(默认50)", persons},
      {"cmb_Fax", "传真群发：", "(默认50)", persons},
      {"cmb_Meet", "多方通话：", "(默认50)", persons},
      {"cmb_Tts", "TTS语音：", "(默认50)", persons},
      {"cmb_Mail", "邮件群发：", "(默认50)", persons},
  };
  return boxes;
}
}  // namespace

const std::vector<std::string>& Tfrmrole_right_option::LimitKeys() { return RoleLimitKeys(); }

// Only builds the widgets. The request waits for InitRightAndOption, so OnLimits finds the button
// and the boxes in place.
Tfrmrole_right_option::Tfrmrole_right_option(int32_t CompanyId, int32_t RoleId)
    : companyid(CompanyId),
      groleid(RoleId),
      FCore(new TRoleLimitCore(this, RoleId, CompanyId,
                               [this](bool Read, const std::map<std::string, std::string>& Limits) { OnLimits(Read, Limits); })) {
  setObjectName("frmrole_right_option");
  setWindowTitle(QString::fromUtf8("角色权限设置"));
  tv_right = new QTreeWidget(this);
  tv_right->setHeaderHidden(true);
  auto* pages = new QTabWidget(this);
  auto* basic = new QWidget(pages);
  auto* comm = new QWidget(pages);
  auto* gFile = new QGroupBox(QString::fromUtf8("文件传输大小限制设置(单位：MB)"), basic);
  auto* gCount = new QGroupBox(QString::fromUtf8("人数限制设置(单位：个)"), basic);
  auto* gComm = new QGroupBox(QString::fromUtf8("通讯功能人数限制(单位：个)"), comm);
  // Shared by the boxes; the pattern also matches an empty text, so a limit can be left blank.
  auto* validator = new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this);
  QFormLayout* forms[] = {new QFormLayout(gFile), new QFormLayout(gCount), new QFormLayout(gComm)};
  for (size_t i = 0; i < Boxes().size(); ++i) {
    const TLimitBox& b = Boxes()[i];
    // Example: i = 4, "cmb_GSendFileCount", is not below 3 but below 6, so it goes into gCount and
    // forms[1].
    QGroupBox* group = i < 3 ? gFile : i < 6 ? gCount : gComm;
    auto* box = new QComboBox(group);
    box->setObjectName(b.Name);
    box->setEditable(true);
    box->lineEdit()->setValidator(validator);
    for (int c : b.Choices) box->addItem(QString::number(c));
    // Adding items makes the first one current. Without this reset an untouched box would show 0,
    // which reads like a limit someone set.
    box->setCurrentIndex(-1);
    box->setEditText(QString());
    auto* row = new QHBoxLayout();
    row->addWidget(box, 1);
    row->addWidget(new QLabel(QString::fromUtf8(b.Default), group));
    forms[i < 3 ? 0 : i < 6 ? 1 : 2]->addRow(QString::fromUtf8(b.Label), row);
    FRightLimitMap[LimitKeys()[i]] = box;
  }
  auto* bl = new QVBoxLayout(basic);
  bl->addWidget(gFile);
  bl->addWidget(gCount);
  (new QVBoxLayout(comm))->addWidget(gComm);
  pages->addTab(basic, QString::fromUtf8("基本功能人数及大小设置"));
  pages->addTab(comm, QString::fromUtf8("通讯功能人数设置"));
  btn_ok = new QPushButton(QString::fromUtf8("确定(&O)"), this);
  btn_ok->setEnabled(false);  // until the stored limits were asked
  btn_cancel = new QPushButton(QString::fromUtf8("取消(&C)"), this);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  buttons->addWidget(btn_ok);
  buttons->addWidget(btn_cancel);
  auto* top = new QHBoxLayout();
  top->addWidget(tv_right, 1);
  top->addWidget(pages, 2);
  auto* root = new QVBoxLayout(this);
  root->addLayout(top, 1);
  root->addLayout(buttons);
  connect(btn_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Ticks are independent: ticking the root, id 1, does not tick the rights below it, and Ticked is
// applied to each node by its own id. Calling it again rebuilds the tree and asks for the limits
// anew.
void Tfrmrole_right_option::InitRightAndOption(const std::vector<TRightRec*>& Rights, const std::set<int32_t>& Ticked) {
  tv_right->clear();
  auto* root = new QTreeWidgetItem(tv_right, {QString::fromUtf8("全部权限")});
  SetNodeImage(root, niAllRights);
  root->setData(0, Qt::UserRole, 1);
  root->setCheckState(0, Ticked.count(1) ? Qt::Checked : Qt::Unchecked);
  for (TRightRec* r : Rights) {
    auto* node = new QTreeWidgetItem(root, {QString::fromStdString(r->caption)});
    SetNodeImage(node, niRight);
    node->setData(0, Qt::UserRole, r->id);
    node->setCheckState(0, Ticked.count(r->id) ? Qt::Checked : Qt::Unchecked);
  }
  root->setExpanded(true);
  tv_right->setCurrentItem(root);
  FCore->Ask();
}

// A failed read still enables OK, so the rights can be changed, but FLimitsRead stays unset and no
// limits are handed back. Keys must be among LimitKeys(), as at() throws on an unknown one.
void Tfrmrole_right_option::OnLimits(bool Read, const std::map<std::string, std::string>& Limits) {
  btn_ok->setEnabled(true);
  if (!Read) return;
  FLimitsRead = true;
  for (const auto& [key, text] : Limits) FRightLimitMap.at(key)->setEditText(QString::fromStdString(text));
}

// Takes the root first, then its children in tree order. Before InitRightAndOption there is no
// root and the result is empty.
std::vector<std::pair<int32_t, std::string>> Tfrmrole_right_option::CheckedRights() const {
  std::vector<std::pair<int32_t, std::string>> out;
  std::set<int32_t> seen;
  QTreeWidgetItem* root = tv_right->topLevelItem(0);
  if (!root) return out;
  auto take = [&](QTreeWidgetItem* n) {
    const int32_t id = n->data(0, Qt::UserRole).toInt();
    // The tick is tested before the id is recorded, so an unticked node does not block a ticked
    // one with the same id. Of two ticked nodes sharing an id, the first supplies the caption.
    if (n->checkState(0) == Qt::Checked && seen.insert(id).second) out.emplace_back(id, n->text(0).toStdString());
  };
  take(root);
  for (int i = 0; i < root->childCount(); ++i) take(root->child(i));
  return out;
}

std::string Tfrmrole_right_option::SaveLimitOptionToRoleToJson() const {
  // Boxes that never showed the stored limits would look like blanks chosen by the user, so
  // nothing is returned instead. Once read, the texts of all boxes are passed on, blank ones
  // included.
  if (!FLimitsRead) return {};
  std::map<std::string, std::string> texts;
  for (const auto& [key, box] : FRightLimitMap) texts[key] = box->currentText().toStdString();
  return RoleLimitsJson(texts);
}

}  // namespace corlane
