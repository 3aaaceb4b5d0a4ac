/*
 * The page keeps its records in the tree rows themselves: SetRow writes an entry's fields as
 * column texts and RowEntry rebuilds the entry from them, so no second list has to be kept in
 * step. FCore loads and deletes entries and reports back through callbacks that add, redraw or
 * remove rows, matched by guid. Rows refer to their pictures by index into ImageList_Integrate,
 * where index 0 is the default icon. Adding and editing run in a dialog that gets a reference to
 * this page.
 */
#include "console/ui/pages/WebIntegration.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "console/ui/core/ConsoleText.h"
#include "console/ui/core/PictureFolder.h"
#include "console/ui/core/Prompter.h"
#include "console/ui/pages/DialogRunner.h"
#include "console/ui/pages/WebIntegrationInfo.h"

namespace corlane {

namespace {
constexpr const char* kSys = "系统提示";
// Keeps the icon's list index beside the icon, since a QIcon cannot be turned back into an index.
constexpr int kImageRole = Qt::UserRole;

// Painted in code, so the fallback needs no picture file. The frame covers pixels 6 to 25 of 32,
// which leaves 6 free on each side.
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
}  // namespace

TfrmWebIntegration::TfrmWebIntegration(QWidget* AParent) : QWidget(AParent) {
  setObjectName("frmWebIntegration");
  // Must be the first entry: index 0 is the fallback of AddPicToLst and SetRow. It and the tree
  // have to exist before Load, because the callbacks use both.
  ImageList_Integrate.push_back(DefaultIcon());
  CreateLayout();
  FCore = new TWebIntegrationCore(this, {[this](const TWebEntry& e, const std::string& file) {
                                           AddRow(e, file.empty() ? 0 : AddPicToLst(file));
                                           // Moves the selection back to the top row each time an
                                           // entry is reported.
                                           SelectFirst();
                                         },
                                         [this](const std::string& guid, const std::string& file) { OnPictured(guid, file); },
                                         [this](const std::string& guid) { OnDeleted(guid); },
                                         [](const std::string& text) { ConsolePrompter().Information(kSys, text); }});
  FCore->Load();
}

TfrmWebIntegration::~TfrmWebIntegration() = default;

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
  // Hidden columns still carry data: RowEntry reads them, and the guid column is how callbacks
  // find their row.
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

std::string TfrmWebIntegration::TypeText(int32_t Tag) { return WebTypeText(Tag); }

// Returns the index for SetRow, or 0 for the default picture's name, a missing file or one that Qt
// cannot decode. Appending leaves the indices held by existing rows valid: with only the default
// icon present, the first loaded picture makes the size 2 and gets index 1.
int TfrmWebIntegration::AddPicToLst(const std::string& AFileName) {
  if (PictureFileName(AFileName) == kDefaultPicture || !QFileInfo(Q(AFileName)).isFile()) return 0;
  QPixmap p;
  if (!p.load(Q(AFileName))) return 0;
  ImageList_Integrate.push_back(QIcon(p));
  return static_cast<int>(ImageList_Integrate.size()) - 1;
}

void TfrmWebIntegration::SetRow(QTreeWidgetItem* Row, const TWebEntry& Entry, int Image) {
  // The order must follow the wc column constants, as the array position is used as the column
  // number.
  const std::string texts[wcCount] = {
      Entry.caption, Entry.content, TypeText(Entry.tag), std::to_string(Entry.sortnumber), std::to_string(Entry.display),
      Entry.guid,    Entry.picname};
  for (int i = 0; i < wcCount; ++i) Row->setText(i, Q(texts[i]));
  if (Image < 0 || Image >= static_cast<int>(ImageList_Integrate.size())) Image = 0;
  Row->setIcon(wcName, ImageList_Integrate[Image]);
  // Stored after the range check, so RowImage returns the index of the icon really displayed.
  Row->setData(wcName, kImageRole, Image);
}

QTreeWidgetItem* TfrmWebIntegration::AddRow(const TWebEntry& Entry, int Image) {
  // Constructing the item with the tree as parent appends it and gives the tree ownership.
  auto* row = new QTreeWidgetItem(lv_WebIntegration);
  SetRow(row, Entry, Image);
  return row;
}

TWebEntry TfrmWebIntegration::RowEntry(const QTreeWidgetItem* Row) {
  TWebEntry e;
  e.caption = Row->text(wcName).toStdString();
  e.content = Row->text(wcContent).toStdString();
  // The tag is not stored as a number but recovered from the displayed type text, so WebTypeText
  // and WebTypeTag must stay inverses of each other.
  e.tag = WebTypeTag(Row->text(wcType).toStdString());
  e.sortnumber = Row->text(wcSort).toInt();
  e.display = Row->text(wcDisplay).toInt();
  e.guid = Row->text(wcGuid).toStdString();
  e.picname = Row->text(wcPicName).toStdString();
  return e;
}

int TfrmWebIntegration::RowImage(const QTreeWidgetItem* Row) { return Row->data(wcName, kImageRole).toInt(); }

bool TfrmWebIntegration::IsSystemEntry(const QTreeWidgetItem* Row) {
  return IsSystemWebEntry(Row->text(wcContent).toStdString());
}

void TfrmWebIntegration::SelectFirst() {
  // topLevelItem(0) is null for an empty tree, which leaves nothing selected.
  if (QTreeWidgetItem* first = lv_WebIntegration->topLevelItem(0)) lv_WebIntegration->setCurrentItem(first);
}

void TfrmWebIntegration::OnPictured(const std::string& Guid, const std::string& PicFile) {
  for (int i = 0; i < lv_WebIntegration->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = lv_WebIntegration->topLevelItem(i);
    if (row->text(wcGuid).toStdString() != Guid) continue;
    const int image = AddPicToLst(PicFile);
    // RowEntry returns a copy before SetRow starts writing, so the texts are put back and the icon
    // is what changes. A picture that fails to load gives the row the default icon.
    SetRow(row, RowEntry(row), image);
  }
}

void TfrmWebIntegration::btn_deleteClick() {
  QTreeWidgetItem* row = lv_WebIntegration->currentItem();
  if (!row) return;
  const TWebEntry e = RowEntry(row);
  if (const std::string refusal = WebDeleteRefusal(e.content); !refusal.empty()) {
    ConsolePrompter().Information(kSys, refusal);
    return;
  }
  if (!ConsolePrompter().Confirm(kSys, "您确定要删除指定的记录！")) return;
  // The row stays until OnDeleted is called with its guid. The entry was copied out of the row, so
  // it does not depend on the row's lifetime.
  FCore->Delete(e);
}

void TfrmWebIntegration::OnDeleted(const std::string& Guid) {
  for (int i = 0; i < lv_WebIntegration->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = lv_WebIntegration->topLevelItem(i);
    if (row->text(wcGuid).toStdString() != Guid) continue;
    delete row;
    // Deleting an item detaches it from the tree and shifts later indices, so the loop ends here.
    break;
  }
  SelectFirst();
}

void TfrmWebIntegration::btn_addClick() {
  // The dialog lives on the stack and nothing is read from it after Run.
  TfrmWebIntegrationInfo editor(*this);
  editor.actiontag = TfrmWebIntegrationInfo::doAdd;
  editor.btn_OK->setEnabled(false);
  editor.grp_Type->setEnabled(true);
  ConsoleDialogRunner().Run(editor);
}

void TfrmWebIntegration::btn_editClick() {
  QTreeWidgetItem* row = lv_WebIntegration->currentItem();
  if (!row) return;
  if (const std::string refusal = WebEditRefusal(row->text(wcContent).toStdString()); !refusal.empty()) {
    ConsolePrompter().Information(kSys, refusal);
    return;
  }
  TfrmWebIntegrationInfo editor(*this);
  editor.Fill(RowEntry(row));
  editor.actiontag = TfrmWebIntegrationInfo::doEdit;
  // Set after Fill, so OK starts disabled whatever filling the fields did to the button.
  editor.btn_OK->setEnabled(false);
  ConsoleDialogRunner().Run(editor);
}

}  // namespace corlane
