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

#include "base/TextUtils.h"
#include "console/net/ConsoleHeads.h"
#include "console/ui/core/CommonType.h"
#include "console/ui/core/RequestQueue.h"
#include "console/ui/pages/NodeIcons.h"

namespace corlane {

namespace {
struct TLimitBox {
  const char *Key, *Name, *Label, *Default;
  std::vector<int> Choices;
};

const std::vector<TLimitBox>& Boxes() {
  static const std::vector<int> persons = {0, 10, 20, 50, 100, 150, 200};
  static const std::vector<int> small = {0, 1, 2, 3, 4, 5, 10, 15, 20};
  static const std::vector<TLimitBox> boxes = {
      {"SingleFileSize", "cmb_singlefsize", "单发在线文件大小：", "(默认100)", {0, 5, 10, 50, 100, 200, 500}},
      {"OffileFileSize", "cmb_offilefile", "单发离线文件大小：", "(默认50)", small},
      {"GroupFileSize", "cmb_groupfsize", "群发文件大小：", "(默认50)", small},
      {"GroupMsgRecvCount", "cmb_GSendMsgCount", "群发消息人数：", "(默认50)", persons},
      {"GroupFileRecvCount", "cmb_GSendFileCount", "群发文件人数：", "(默认50)", persons},
      {"Keys_GroupCreateCount", "cmb_GCreateCount", "群组创建人数：", "(默认50)", persons},
      {"GroupSendSmsCount", "cmb_Sms", "短信群发：", "(默认50)", persons},
      {"GroupSendFaxCount", "cmb_Fax", "传真群发：", "(默认50)", persons},
      {"GroupSendMeetCount", "cmb_Meet", "多方通话：", "(默认50)", persons},
      {"GroupSendTTSCount", "cmb_Tts", "TTS语音：", "(默认50)", persons},
      {"GroupSendMailCount", "cmb_Mail", "邮件群发：", "(默认50)", persons},
  };
  return boxes;
}
}  // namespace

const std::vector<std::string>& Tfrmrole_right_option::LimitKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (const TLimitBox& b : Boxes()) k.push_back(b.Key);
    return k;
  }();
  return keys;
}

Tfrmrole_right_option::Tfrmrole_right_option(int32_t CompanyId, int32_t RoleId)
    : companyid(CompanyId), groleid(RoleId), IMHttpTask_Limit(new TRequestQueue(this)) {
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
  auto* validator = new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this);
  QFormLayout* forms[] = {new QFormLayout(gFile), new QFormLayout(gCount), new QFormLayout(gComm)};
  for (size_t i = 0; i < Boxes().size(); ++i) {
    const TLimitBox& b = Boxes()[i];
    QGroupBox* group = i < 3 ? gFile : i < 6 ? gCount : gComm;
    auto* box = new QComboBox(group);
    box->setObjectName(b.Name);
    box->setEditable(true);
    box->lineEdit()->setValidator(validator);
    for (int c : b.Choices) box->addItem(QString::number(c));
    box->setCurrentIndex(-1);
    box->setEditText(QString());
    auto* row = new QHBoxLayout();
    row->addWidget(box, 1);
    row->addWidget(new QLabel(QString::fromUtf8(b.Default), group));
    forms[i < 3 ? 0 : i < 6 ? 1 : 2]->addRow(QString::fromUtf8(b.Label), row);
    FRightLimitMap[b.Key] = box;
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
  IMHttpTask_Limit->Routes().RegisterAll([this](TIMPacket* p, TIMPacket* r) { OnLimits(p, r); });
}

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
  IMHttpTask_Limit->Send("RoleRightLimit",
                         {{"action", 0}, {"type", 0}, {"limit", ""}, {"roleid", groleid}, {"companyid", companyid}}, -1,
                         {{"itag", 0}});
}

void Tfrmrole_right_option::OnLimits(TIMPacket* Packet, TIMPacket*) {
  btn_ok->setEnabled(true);
  if (!Packet || GetRequestSessionInt(Packet->Heads(), "itag") != 0) return;
  FLimitsRead = true;
  const TJson list = ParseJson(PacketBody(Packet));
  if (!list.is_array()) return;
  for (const TJson& e : list) {
    if (!e.is_string()) continue;
    const std::string text = e.get<std::string>();
    const size_t colon = text.find(':');
    if (colon == std::string::npos) continue;
    auto it = FRightLimitMap.find(text.substr(0, colon));
    if (it != FRightLimitMap.end()) it->second->setEditText(QString::fromStdString(text.substr(colon + 1)));
  }
}

std::vector<std::pair<int32_t, std::string>> Tfrmrole_right_option::CheckedRights() const {
  std::vector<std::pair<int32_t, std::string>> out;
  std::set<int32_t> seen;
  QTreeWidgetItem* root = tv_right->topLevelItem(0);
  if (!root) return out;
  auto take = [&](QTreeWidgetItem* n) {
    const int32_t id = n->data(0, Qt::UserRole).toInt();
    if (n->checkState(0) == Qt::Checked && seen.insert(id).second) out.emplace_back(id, n->text(0).toStdString());
  };
  take(root);
  for (int i = 0; i < root->childCount(); ++i) take(root->child(i));
  return out;
}

std::string Tfrmrole_right_option::SaveLimitOptionToRoleToJson() const {
  if (!FLimitsRead) return {};
  TJson list = NewJsonArray();
  for (const std::string& key : LimitKeys()) {
    const std::string text = TrimString(FRightLimitMap.at(key)->currentText().toStdString());
    const bool number = !text.empty() && text.size() <= 9 && IsDecimalText(text);
    list.push_back(key + ":" + std::to_string(number ? std::stoi(text) : 50));
  }
  return JsonToAscii(list);
}

}  // namespace corlane
