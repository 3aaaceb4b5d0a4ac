#include "console/ui/pages/WebIntegration.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "base/FileUtils.h"
#include "base/TextUtils.h"
#include "console/net/ConsoleHeads.h"
#include "console/ui/core/ConsoleText.h"
#include "console/ui/core/PictureFolder.h"
#include "console/ui/core/Prompter.h"
#include "console/ui/core/RequestQueue.h"
#include "console/ui/pages/DialogRunner.h"
#include "console/ui/pages/WebIntegrationInfo.h"

namespace corlane {

namespace {
constexpr const char* kSys = "系统提示";
constexpr int kImageRole = Qt::UserRole;

QIcon DefaultIcon() {
  QPixmap p(32, 32);
  p.fill(QColor(0x3b, 0x7d, 0xd8));
  QPainter g(&p);
  g.setPen(Qt::white);
  g.drawRect(6, 6, 19, 19);
  g.drawLine(10, 12, 21, 12);
  g.drawLine(10, 16, 21, 16);
  g.drawLine(10, 20, 17, 20);
  return QIcon(p);
}

bool FileExists(const std::string& Path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(Path, ec);
}
}  // namespace

TfrmWebIntegration::TfrmWebIntegration(QWidget* AParent) : QWidget(AParent), IMHttpTask_Web(new TRequestQueue(this)) {
  setObjectName("frmWebIntegration");
  ImageList_Integrate.push_back(DefaultIcon());
  CreateLayout();
  IMHttpTask_Web->Routes().RegisterAll([this](TIMPacket* p, TIMPacket* r) { OnAnswer(p, r); });
  Load();
}

TfrmWebIntegration::~TfrmWebIntegration() { IMHttpTask_Web->Clear(); }

void TfrmWebIntegration::CreateLayout() {
  lv_WebIntegration = new QTreeWidget(this);
  lv_WebIntegration->setObjectName("lv_WebIntegration");
  lv_WebIntegration->setRootIsDecorated(false);
  lv_WebIntegration->setUniformRowHeights(true);
  lv_WebIntegration->setIconSize(QSize(32, 32));
  lv_WebIntegration->setSelectionBehavior(QAbstractItemView::SelectRows);
  lv_WebIntegration->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lv_WebIntegration->setColumnCount(wcCount);
  lv_WebIntegration->setHeaderLabels({QString::fromUtf8("名称"), QString::fromUtf8("内容(URL/消息ID)"),
                                      QString::fromUtf8("类型说明"), QString::fromUtf8("排序ID"), "display", "guid", "picname"});
  const int widths[] = {240, 600, 200, 200};
  for (int i = 0; i < 4; ++i) lv_WebIntegration->header()->resizeSection(i, widths[i]);
  for (int i = wcDisplay; i < wcCount; ++i) lv_WebIntegration->setColumnHidden(i, true);
  btn_add = new QPushButton(QString::fromUtf8("添加(&A)"), this);
  btn_add->setObjectName("btn_add");
  btn_edit = new QPushButton(QString::fromUtf8("编辑(&E)"), this);
  btn_edit->setObjectName("btn_edit");
  btn_delete = new QPushButton(QString::fromUtf8("删除(&D)"), this);
  btn_delete->setObjectName("btn_delete");
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  buttons->addWidget(btn_add);
  buttons->addWidget(btn_edit);
  buttons->addWidget(btn_delete);
  auto* root = new QVBoxLayout(this);
  root->addWidget(lv_WebIntegration, 1);
  root->addLayout(buttons);
  connect(btn_add, &QPushButton::clicked, this, [this] { btn_addClick(); });
  connect(btn_edit, &QPushButton::clicked, this, [this] { btn_editClick(); });
  connect(btn_delete, &QPushButton::clicked, this, [this] { btn_deleteClick(); });
  connect(lv_WebIntegration, &QTreeWidget::itemDoubleClicked, this, [this] { btn_editClick(); });
}

std::string TfrmWebIntegration::TypeText(int32_t Tag) {
  if (Tag == 0) return "系统集成";
  if (Tag == 1) return "消息门户";
  return std::to_string(Tag);
}

int TfrmWebIntegration::AddPicToLst(const std::string& AFileName) {
  if (PictureFileName(AFileName) == kDefaultPicture || !FileExists(AFileName)) return 0;
  QPixmap p;
  if (!p.load(Q(AFileName))) return 0;
  ImageList_Integrate.push_back(QIcon(p));
  return static_cast<int>(ImageList_Integrate.size()) - 1;
}

void TfrmWebIntegration::SetRow(QTreeWidgetItem* Row, const TWebEntry& Entry, int Image) {
  const std::string texts[wcCount] = {
      Entry.caption, Entry.content, TypeText(Entry.tag), std::to_string(Entry.sortnumber), std::to_string(Entry.display),
      Entry.guid,    Entry.picname};
  for (int i = 0; i < wcCount; ++i) Row->setText(i, Q(texts[i]));
  if (Image < 0 || Image >= static_cast<int>(ImageList_Integrate.size())) Image = 0;
  Row->setIcon(wcName, ImageList_Integrate[Image]);
  Row->setData(wcName, kImageRole, Image);
}

QTreeWidgetItem* TfrmWebIntegration::AddRow(const TWebEntry& Entry, int Image) {
  auto* row = new QTreeWidgetItem(lv_WebIntegration);
  SetRow(row, Entry, Image);
  return row;
}

TWebEntry TfrmWebIntegration::RowEntry(const QTreeWidgetItem* Row) {
  TWebEntry e;
  e.caption = Row->text(wcName).toStdString();
  e.content = Row->text(wcContent).toStdString();
  e.tag = Row->text(wcType) == QString::fromUtf8("消息门户") ? 1 : Row->text(wcType) == QString::fromUtf8("系统集成") ? 0 : -1;
  e.sortnumber = Row->text(wcSort).toInt();
  e.display = Row->text(wcDisplay).toInt();
  e.guid = Row->text(wcGuid).toStdString();
  e.picname = Row->text(wcPicName).toStdString();
  return e;
}

int TfrmWebIntegration::RowImage(const QTreeWidgetItem* Row) { return Row->data(wcName, kImageRole).toInt(); }

bool TfrmWebIntegration::IsSystemEntry(const QTreeWidgetItem* Row) {
  bool ok = false;
  return Row->text(wcContent).trimmed().toInt(&ok) == 1 && ok;
}

void TfrmWebIntegration::Send(const std::string& Cmd, TJson Heads, int32_t State, const TJson& Session) {
  IMHttpTask_Web->Send(Cmd, std::move(Heads), State, Session);
}

void TfrmWebIntegration::Load() { Send("GetIntegragePic", {{"web", JsonToAscii({{"eid", 0}, {"deptid", ""}})}}, wiList); }

void TfrmWebIntegration::OnAnswer(TIMPacket* Packet, TIMPacket* Request) {
  if (!Packet || !Request) return;
  switch (GetRequestSessionInt(Request->Heads(), "CurrProcessState")) {
    case wiDelete:
      OnDelete(Packet, Request);
      break;
    case wiList:
      OnList(Packet);
      break;
    case wiPicture:
      OnPicture(Packet, Request);
      break;
    default:
      break;
  }
}

void TfrmWebIntegration::SelectFirst() {
  if (QTreeWidgetItem* first = lv_WebIntegration->topLevelItem(0)) lv_WebIntegration->setCurrentItem(first);
}

void TfrmWebIntegration::OnList(TIMPacket* Packet) {
  const std::string body = PacketBody(Packet);
  if (body.empty()) return;
  const TJson rows = ParseJson(body);
  if (!rows.is_array()) return;
  for (const TJson& r : rows) {
    if (!r.is_object()) continue;
    TWebEntry e;
    e.guid = JsonText(r, "guid");
    e.caption = JsonText(r, "caption");
    e.tag = JsonInt(r, "tag");
    e.content = e.tag == 0 ? JsonText(r, "url") : JsonText(r, "messagestyleid");
    e.sortnumber = JsonInt(r, "sortnumber");
    e.display = JsonInt(r, "display");
    e.picname = JsonText(r, "picname");
    const std::optional<std::string> path = PicturePath(e.picname);
    int image = 0;
    if (path && FileExists(*path)) {
      image = AddPicToLst(*path);
    } else if (path && PictureFileName(e.picname) != kDefaultPicture) {
      // Each missing icon is asked for in turn on the page's queue, so every answer arrives.
      Send("GetIntegragePicFile", {{"web", JsonToAscii({{"picname", e.picname}})}}, wiPicture,
           {{"picname", *path}, {"guid", e.guid}});
    }
    AddRow(e, image);
    SelectFirst();
  }
}

void TfrmWebIntegration::OnPicture(TIMPacket* Packet, TIMPacket* Request) {
  const std::string bytes = PacketBody(Packet);
  if (bytes.empty()) return;
  const TJson& session = Request->Heads()["Request-Session"];
  const std::optional<std::string> path = PicturePath(JsonText(session, "picname"));
  if (!path || PictureFileName(*path) == kDefaultPicture || !WriteWholeFile(*path, bytes)) return;
  const std::string guid = JsonText(session, "guid");
  for (int i = 0; i < lv_WebIntegration->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = lv_WebIntegration->topLevelItem(i);
    if (row->text(wcGuid).toStdString() != guid) continue;
    const int image = AddPicToLst(*path);
    SetRow(row, RowEntry(row), image);
  }
}

void TfrmWebIntegration::btn_deleteClick() {
  QTreeWidgetItem* row = lv_WebIntegration->currentItem();
  if (!row) return;
  if (IsSystemEntry(row)) {
    ConsolePrompter().Information(kSys, "系统默认的系统消息配置，不允许删除！");
    return;
  }
  if (!ConsolePrompter().Confirm(kSys, "您确定要删除指定的记录！")) return;
  const TWebEntry e = RowEntry(row);
  Send("SetIntegrageteInfo", {{"web", JsonToAscii({{"guid", e.guid}, {"tag", 3}, {"picname", e.picname}})}}, wiDelete);
}

void TfrmWebIntegration::OnDelete(TIMPacket* Packet, TIMPacket* Request) {
  const TJson result = ParseJson(JsonText(Packet->Heads(), "result"));
  if (!result.is_object() || JsonText(result, "result") != "成功") {
    ConsolePrompter().Information(kSys, "删除失败！");
    return;
  }
  const TJson web = ParseJson(JsonText(Request->Heads(), "web"));
  const std::string guid = web.is_object() ? JsonText(web, "guid") : std::string();
  for (int i = 0; i < lv_WebIntegration->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = lv_WebIntegration->topLevelItem(i);
    if (row->text(wcGuid).toStdString() != guid) continue;
    DeletePicture(row->text(wcPicName).toStdString());
    delete row;
    break;
  }
  SelectFirst();
}

void TfrmWebIntegration::btn_addClick() {
  TfrmWebIntegrationInfo editor(*this);
  editor.actiontag = TfrmWebIntegrationInfo::doAdd;
  editor.btn_OK->setEnabled(false);
  editor.grp_Type->setEnabled(true);
  ConsoleDialogRunner().Run(editor);
}

void TfrmWebIntegration::btn_editClick() {
  QTreeWidgetItem* row = lv_WebIntegration->currentItem();
  if (!row) return;
  if (IsSystemEntry(row)) {
    ConsolePrompter().Information(kSys, "系统默认的系统消息配置，不允许编辑！");
    return;
  }
  TfrmWebIntegrationInfo editor(*this);
  editor.Fill(RowEntry(row));
  editor.actiontag = TfrmWebIntegrationInfo::doEdit;
  editor.btn_OK->setEnabled(false);
  ConsoleDialogRunner().Run(editor);
}

}  // namespace corlane
