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
#include "console/net/ConsoleHeads.h"
#include "console/ui/core/Prompter.h"
#include "console/ui/core/RequestQueue.h"
#include "console/ui/pages/DialogRunner.h"
#include "console/ui/pages/NodeIcons.h"
#include "console/ui/pages/RoleRightOptionDialog.h"
#include "console/ui/pages/RoleTreePage.h"

namespace corlane {

namespace {
constexpr const char* kSys = "系统提示";
}

Tfrmrole_box::Tfrmrole_box(Tfrmrole_tree& Page, int32_t Tag, int32_t RoleId, int32_t CompanyId, QWidget* AParent)
    : QDialog(AParent),
      gTag(Tag),
      localroleid(Tag == 1 ? 0 : RoleId),
      localcurr_Companyid(CompanyId),
      FPage(Page),
      IMHttpTask(new TRequestQueue(this)),
      IMHttpTask_LimitRight(new TRequestQueue(this)) {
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
  IMHttpTask->Routes().RegisterAll([this](TIMPacket* p, TIMPacket* r) {
    if (p && r) OnAnswer(p, r);
  });
  IMHttpTask_LimitRight->Routes().RegisterAll([this](TIMPacket* p, TIMPacket*) { OnLimitAnswer(p); });
  if (gTag == 2) {
    IMHttpTask->Send("getrole_right", {{"id", RoleId}, {"eid", CompanyId}}, rbRoleRight);
  }
  edt_name->setFocus();
}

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

void Tfrmrole_box::btn_rightClick() {
  Tfrmrole_right_option option(localcurr_Companyid, localroleid);
  const std::vector<int32_t> listed = ListedRights();
  option.InitRightAndOption(FPage.CatalogueRights(), std::set<int32_t>(listed.begin(), listed.end()));
  if (ConsoleDialogRunner().Run(option) != QDialog::Accepted) return;
  lv_right->clear();
  for (const auto& [id, caption] : option.CheckedRights()) AddRight(id, caption);
  GLimitRight = option.SaveLimitOptionToRoleToJson();
}

void Tfrmrole_box::btn_delClick() {
  const QList<QTreeWidgetItem*> selected = lv_right->selectedItems();
  if (selected.isEmpty() || !ConsolePrompter().Confirm("删除提示", "您确定要删除选中的权限项？")) return;
  qDeleteAll(selected);
}

void Tfrmrole_box::btn_okClick() {
  const std::string name = TrimString(edt_name->text().toStdString());
  if (name.empty()) {
    ConsolePrompter().Information(kSys, "角色名称不允许为空!");
    edt_name->setFocus();
    return;
  }
  const TJson json = {{"roleid", gTag == 1 ? 0 : localroleid},
                      {"caption", name},
                      {"des", TrimString(mm_desc->toPlainText().toStdString())},
                      {"tag", gTag},
                      {"companyid", localcurr_Companyid}};
  IMHttpTask->Send("setrole", {{"json", JsonToAscii(json)}}, rbSetRole, {{"gtag", gTag}});
}

void Tfrmrole_box::OnAnswer(TIMPacket* Packet, TIMPacket* Request) {
  const int32_t state = GetRequestSessionInt(Request->Heads(), "CurrProcessState");
  const std::string result = JsonText(Packet->Heads(), "result");
  if (state == rbRoleRight) {
    const TJson j = ParseJson(PacketBody(Packet));
    if (!j.is_object() || !j.contains("role_right") || !j["role_right"].is_array()) return;
    for (const TJson& e : j["role_right"]) {
      const int32_t id = JsonInt(e, "rightid");
      TRightRec* r = FPage.RightRec(id);
      AddRight(id, r ? r->caption : id == 1 ? "全部权限" : std::string());
    }
    return;
  }
  if (state == rbSetRole) {
    if (gTag == 1) {
      localroleid = IsDecimalText(result) && result.size() <= 9 ? std::stoi(result) : -1;
      if (localroleid <= 0) {
        localroleid = -1;
        ConsolePrompter().Information(kSys, "创建角色失败！");
        return;
      }
    } else if (result != "成功") {
      ConsolePrompter().Information(kSys, "修改角色失败！" + result);
      return;
    }
    SendRights();
    if (!GLimitRight.empty()) {
      ++FLimitPending;
      IMHttpTask_LimitRight->Send(
          "RoleRightLimit",
          {{"action", 1}, {"type", 0}, {"limit", GLimitRight}, {"roleid", localroleid}, {"companyid", localcurr_Companyid}}, -1,
          {{"itag", 1}});
      GLimitRight.clear();
    }
    return;
  }
  if (state != rbSetRoleRight) return;
  if (result != "成功") {
    ConsolePrompter().Information(kSys, std::string(gTag == 1 ? "创建角色失败！" : "修改角色失败！") + result);
    return;
  }
  const TJson json = ParseJson(JsonText(Request->Heads(), "json"));
  std::vector<std::pair<int32_t, std::string>> rights;
  for (int i = 0; i < lv_right->topLevelItemCount(); ++i)
    rights.emplace_back(lv_right->topLevelItem(i)->text(1).toInt(), lv_right->topLevelItem(i)->text(0).toStdString());
  FPage.RoleStored(gTag == 1, localroleid, JsonText(json, "caption"), JsonText(json, "des"), localcurr_Companyid, rights);
  lv_right->clear();
  FStored = true;
  if (gTag == 1) {
    edt_name->clear();
    mm_desc->clear();
    localroleid = 0;
    FStored = false;
    return;
  }
  Finish();
}

void Tfrmrole_box::SendRights() {
  TJson rights = NewJsonArray();
  for (int32_t id : ListedRights()) rights.push_back({{"rightid", id}});
  const TJson json = {{"roleid", localroleid},
                      {"caption", TrimString(edt_name->text().toStdString())},
                      {"des", TrimString(mm_desc->toPlainText().toStdString())},
                      {"tag", gTag},
                      {"companyid", localcurr_Companyid},
                      {"rights", rights}};
  IMHttpTask->Send("setrole_right", {{"json", JsonToAscii(json)}}, rbSetRoleRight, {{"gtag", gTag}});
}

void Tfrmrole_box::OnLimitAnswer(TIMPacket* Packet) {
  --FLimitPending;
  const TJson state = Packet ? ParseJson(PacketBody(Packet)) : TJson();
  if (!state.is_object() || JsonText(state, "state") != "成功") ConsolePrompter().Information(kSys, "角色限制保存失败！");
  Finish();
}

void Tfrmrole_box::Finish() {
  if (gTag == 2 && FStored && FLimitPending == 0) accept();
}

}  // namespace corlane
