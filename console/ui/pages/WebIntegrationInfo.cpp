/*
 * Builds the dialog for one portal entry, fills it for an edit, and on OK checks the input and
 * sends a save request through FCore. Nothing in the list changes until the answer reaches
 * OnSaved, which writes the icon file and then adds or rewrites the row in FList. OnSaved reads
 * the widgets again, together with gstyleid, gsortnumber and gMessageStyleID, which btn_OKClick
 * stores just before the save. actiontag must be set before OK, since it separates adding from
 * editing in both steps, and FPicChosen tells both whether a new icon was picked.
 */
#include "console/ui/pages/WebIntegrationInfo.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "base/Identifiers.h"
#include "console/ui/core/ConsoleText.h"
#include "console/ui/core/PictureFolder.h"
#include "console/ui/core/Prompter.h"
#include "console/ui/pages/PageKit.h"

namespace corlane {

namespace {
constexpr const char* kSys = "系统提示";

// A MaxLength of 0 keeps Qt's own default limit; the sort number and the read-only picture path
// use this.
QLineEdit* Edit(QWidget* Parent, const char* Name, int MaxLength) {
  auto* e = new QLineEdit(Parent);
  e->setObjectName(Name);
  if (MaxLength > 0) e->setMaxLength(MaxLength);
  return e;
}

// The pattern also accepts an empty field. It restricts typing only: text put in with setText is
// not held back, and no range is checked here. E owns the validator.
void Digits(QLineEdit* E) { E->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), E)); }

// False for a folder as well. The error_code overload makes a failed lookup count as "not there"
// instead of throwing.
bool FileExists(const std::string& Path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(Path, ec);
}
}  // namespace

// CreateLayout has to run before TypeChanged, which works on the widgets created there.
TfrmWebIntegrationInfo::TfrmWebIntegrationInfo(TfrmWebIntegration& List, QWidget* AParent) : QDialog(AParent), FList(List) {
  setObjectName("frmWebIntegrationInfo");
  setWindowTitle(QString::fromUtf8("系统配置"));
  CreateLayout();
  TypeChanged(0);
  // The text callback only shows its message: the dialog stays open with the input intact, so OK
  // can be pressed again.
  FCore = new TWebIntegrationInfoCore(
      this, [this](const std::string& g, const std::string& pic) { OnSaved(g, pic); },
      [](const std::string& text) { ConsolePrompter().Information(kSys, text); });
}

TfrmWebIntegrationInfo::~TfrmWebIntegrationInfo() = default;

void TfrmWebIntegrationInfo::CreateLayout() {
  grp_Type = new QGroupBox(QString::fromUtf8("类型选择"), this);
  rb_SysIntegrate = new QRadioButton(QString::fromUtf8("系统集成配置"), grp_Type);
  rb_SysIntegrate->setObjectName("rb_SysIntegrate");
  rb_SysIntegrate->setChecked(true);
  rb_MessagePort = new QRadioButton(QString::fromUtf8("消息门户配置"), grp_Type);
  rb_MessagePort->setObjectName("rb_MessagePort");
  // The button ids 0 and 1 equal the entry tags (0 system integration, 1 message portal), so a
  // clicked id goes straight to TypeChanged.
  auto* types = new QButtonGroup(this);
  types->addButton(rb_SysIntegrate, 0);
  types->addButton(rb_MessagePort, 1);
  auto* tl = new QHBoxLayout(grp_Type);
  tl->addWidget(rb_SysIntegrate);
  tl->addWidget(rb_MessagePort);
  tl->addStretch();

  edt_Name = Edit(this, "edt_Name", 50);
  edt_MessageID = Edit(this, "edt_MessageID", 50);
  Digits(edt_MessageID);
  edt_SortNumber = Edit(this, "edt_SortNumber", 0);
  Digits(edt_SortNumber);
  edt_SortNumber->setText("0");
  cmb_display = new QComboBox(this);
  cmb_display->setObjectName("cmb_display");
  cmb_display->addItems({QString::fromUtf8("集中显示"), QString::fromUtf8("独立显示")});
  mem_url = new QPlainTextEdit(this);
  mem_url->setObjectName("mem_url");
  mem_url->setMaximumHeight(70);
  edt_img = Edit(this, "edt_img", 0);
  edt_img->setReadOnly(true);
  btn_img = new QPushButton(QString::fromUtf8("选择图片..."), this);
  btn_img->setObjectName("btn_img");
  Image = new QLabel(this);
  Image->setObjectName("Image");
  Image->setFixedSize(36, 36);
  Image->setFrameShape(QFrame::Box);
  Image->setAlignment(Qt::AlignCenter);
  btn_OK = new QPushButton(QString::fromUtf8("确定(&O)"), this);
  btn_OK->setObjectName("btn_OK");
  btn_Cancel = new QPushButton(QString::fromUtf8("取消(&C)"), this);
  btn_Cancel->setObjectName("btn_Cancel");

  auto row = [this](QWidget* W, const char* Note) {
    auto* l = new QHBoxLayout();
    l->addWidget(W, 1);
    if (Note) l->addWidget(new QLabel(QString::fromUtf8(Note), this));
    return l;
  };
  auto* img = new QHBoxLayout();
  img->addWidget(edt_img, 1);
  img->addWidget(btn_img);
  auto* form = new QFormLayout();
  form->addRow(QString::fromUtf8("名称："), edt_Name);
  form->addRow(QString::fromUtf8("消息ID："), row(edt_MessageID, "（数字>1204）"));
  form->addRow(QString::fromUtf8("排序："), row(edt_SortNumber, "（数字>=0）"));
  form->addRow(QString::fromUtf8("位置："), cmb_display);
  form->addRow(QString::fromUtf8("网址(最长为200个字符)："), mem_url);
  form->addRow(QString::fromUtf8("图标："), img);
  form->addRow(QString::fromUtf8("图标预览："), Image);
  auto* note1 = new QLabel(
      QString::fromUtf8("说明：配置成功后，客户端重新登录即可更新。消息ID，请定义大于1024,小于1024的消息ID，为系统内部使用。"),
      this);
  auto* note2 = new QLabel(
      QString::fromUtf8("说明：图片文件只能是bmp格式文件，其它大小是以像素为单位：32*32，如果不指定图标，系统将采用默认的图标。"),
      this);
  for (QLabel* n : {note1, note2}) n->setWordWrap(true);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  buttons->addWidget(btn_OK);
  buttons->addWidget(btn_Cancel);
  auto* root = new QVBoxLayout(this);
  root->addWidget(grp_Type);
  root->addLayout(form);
  root->addWidget(note1);
  root->addWidget(note2);
  root->addLayout(buttons);
  // Done once all rows are in the layout, so that sizeHint covers them.
  resize(560, sizeHint().height());

  // idClicked fires for user clicks, not for setChecked; code that checks a button itself, like
  // Fill, must call TypeChanged too.
  connect(types, &QButtonGroup::idClicked, this, [this](int Tag) { TypeChanged(Tag); });
  for (QLineEdit* e : {edt_Name, edt_MessageID, edt_SortNumber, edt_img})
    connect(e, &QLineEdit::textChanged, this, [this] { Changed(); });
  connect(mem_url, &QPlainTextEdit::textChanged, this, [this] {
    // QPlainTextEdit has no length limit of its own, so longer text is cut here. setPlainText
    // fires this handler again from within: pasting 250 characters cuts to 200, and the nested
    // call finds 200, which is not above the limit, and goes on to Changed. The count is in UTF-16
    // units, so a character outside the basic plane counts as two.
    if (mem_url->toPlainText().size() > 200) {
      QString t = mem_url->toPlainText().left(200);
      mem_url->setPlainText(t);
    }
    Changed();
  });
  connect(cmb_display, &QComboBox::currentIndexChanged, this, [this] { Changed(); });
  connect(btn_img, &QPushButton::clicked, this, [this] {
    const QString file =
        QFileDialog::getOpenFileName(this, QString::fromUtf8("选择图片"), QString(), QString::fromUtf8("位图文件 (*.bmp)"));
    if (!file.isEmpty()) ChoosePicture(file.toStdString());
  });
  connect(btn_OK, &QPushButton::clicked, this, [this] { btn_OKClick(); });
  connect(btn_Cancel, &QPushButton::clicked, this, [this] { reject(); });
}

// A portal entry uses the message id, a system entry the address and the display position; the
// unused fields are greyed out. They keep their text, and btn_OKClick reads them regardless of the
// type.
void TfrmWebIntegrationInfo::TypeChanged(int Tag) {
  const bool portal = Tag == 1;
  edt_MessageID->setEnabled(portal);
  mem_url->setEnabled(!portal);
  cmb_display->setEnabled(!portal);
  const char* on = "background: white;";
  const char* off = "background: #e0e0e0;";
  edt_MessageID->setStyleSheet(portal ? on : off);
  mem_url->setStyleSheet(portal ? off : on);
  cmb_display->setStyleSheet(portal ? off : on);
}

void TfrmWebIntegrationInfo::Changed() { btn_OK->setEnabled(true); }

// Loads an entry for editing. guid and picname are more than display state: guid later finds the
// row to rewrite, and picname names the icon file that a new one replaces.
void TfrmWebIntegrationInfo::Fill(const TWebEntry& Entry) {
  gstyleid = Entry.tag;
  // content has two meanings: the address for tag 0, the message id as text for tag 1.
  if (Entry.tag == 0) url = Entry.content;
  if (Entry.tag == 1) gMessageStyleID = WebNumberOr(Entry.content, -1);
  gsortnumber = Entry.sortnumber;
  display = Entry.display;
  guid = Entry.guid;
  picname = Entry.picname;
  scaption = Entry.caption;
  edt_Name->setText(Q(Entry.caption));
  mem_url->setPlainText(Q(url));
  // An index the box does not have falls back to the first item: with two items, 1 is kept while 2
  // or -1 becomes 0.
  cmb_display->setCurrentIndex(display >= 0 && display < cmb_display->count() ? display : 0);
  edt_SortNumber->setText(QString::number(gsortnumber));
  if (Entry.tag == 1) edt_MessageID->setText(Q(Entry.content));
  (Entry.tag == 1 ? rb_MessagePort : rb_SysIntegrate)->setChecked(true);
  TypeChanged(Entry.tag == 1 ? 1 : 0);
  // The type of an existing entry is fixed; only a new one can choose it.
  grp_Type->setEnabled(false);
  // Without a usable path or a loadable file the preview stays as it is.
  if (std::optional<std::string> path = PicturePath(picname); path && FileExists(*path)) {
    QPixmap p;
    if (p.load(Q(*path))) Image->setPixmap(p);
  }
}

// The path is shown even when the file cannot be decoded, but FPicChosen is set only after a
// successful read, because btn_OKClick and OnSaved take it as the sign of a new icon.
void TfrmWebIntegrationInfo::ChoosePicture(const std::string& Path) {
  edt_img->setText(Q(Path));
  QImageReader reader(Q(Path));
  const QImage image = reader.read();
  if (image.isNull()) {
    ConsolePrompter().Information(kSys, "添加图片" + reader.errorString().toStdString());
    return;
  }
  Image->setPixmap(QPixmap::fromImage(image));
  FPicChosen = true;
}

// Shows the reason and puts the cursor in the field at fault. The address is handled apart because
// mem_url is no QLineEdit; any field other than wfUrl and wfMessageId leads to edt_Name.
void TfrmWebIntegrationInfo::Refuse(const TWebCheck& Check) {
  ConsolePrompter().Information(kSys, Check.Text);
  if (Check.Field == wfUrl) {
    mem_url->setFocus();
    return;
  }
  QLineEdit* field = Check.Field == wfMessageId ? edt_MessageID : edt_Name;
  if (Check.Select) field->selectAll();
  field->setFocus();
}

void TfrmWebIntegrationInfo::btn_OKClick() {
  const TWebForm form = {rb_MessagePort->isChecked(),          edt_Name->text().toStdString(),
                         mem_url->toPlainText().toStdString(), edt_MessageID->text().toStdString(),
                         edt_SortNumber->text().toStdString(), cmb_display->currentIndex()};
  // The check gets the entries as the list shows them at this moment, read back from its rows.
  std::vector<TWebEntry> listed;
  QTreeWidget* lv = FList.lv_WebIntegration;
  for (int i = 0; i < lv->topLevelItemCount(); ++i) listed.push_back(TfrmWebIntegration::RowEntry(lv->topLevelItem(i)));
  const bool add = actiontag == doAdd;
  if (const TWebCheck check = CheckWebForm(form, add, listed); !check.Ok()) {
    Refuse(check);
    return;
  }
  const std::string newpic = WebNewPicName(add, FPicChosen, picname, NewGuidString());
  std::string picture;
  const std::string img = Trimmed(edt_img->text());
  // The file is read only when an icon was picked and its name differs from newpic; otherwise
  // picture stays empty. An unreadable file ends the save before anything is sent.
  if (FPicChosen && !img.empty() && PictureFileName(img) != newpic) {
    std::optional<std::string> bytes = WebPictureContent(img);
    if (!bytes) {
      ConsolePrompter().Information(kSys, "添加图片" + img);
      return;
    }
    picture = std::move(*bytes);
  }
  // Kept for OnSaved, which builds the row from these values once the answer arrives.
  gstyleid = form.Portal ? 1 : 0;
  gMessageStyleID = WebNumberOr(form.MessageId, -1);
  gsortnumber = WebNumberOr(form.SortNumber, 0);
  FCore->Save(WebSaveRequest(add, form, guid, newpic, picname, std::move(picture)));
}

// Brings the list in line with a successful save. An add appends a row and clears the form for the
// next entry; an edit rewrites its row and closes the dialog.
void TfrmWebIntegrationInfo::OnSaved(const std::string& AnswerGuid, const std::string& NewPic) {
  TWebEntry e;
  e.caption = Trimmed(edt_Name->text());
  e.tag = gstyleid;
  e.content = gstyleid == 0 ? mem_url->toPlainText().toStdString() : std::to_string(gMessageStyleID);
  e.sortnumber = gsortnumber;
  e.display = cmb_display->currentIndex();
  e.guid = AnswerGuid;
  // preview points into the local copy shown, so it holds until the method returns. It stays null
  // when the label has no picture, and then no icon file is written.
  const QPixmap* preview = nullptr;
  QPixmap shown = Image->pixmap();
  if (!shown.isNull()) preview = &shown;
  if (actiontag == doAdd) {
    e.picname = FPicChosen ? AnswerGuid + ".bmp" : kDefaultPicture;
    // Index 0 is the default icon; it stays when no icon was picked or the file could not be
    // written.
    int image = 0;
    if (FPicChosen && preview)
      if (std::optional<std::string> path = PicturePath(e.picname); path && preview->save(Q(*path), "BMP"))
        image = FList.AddPicToLst(*path);
    // ResetForNext must come last, as everything above still reads the form.
    FList.lv_WebIntegration->setCurrentItem(FList.AddRow(e, image));
    ResetForNext();
    return;
  }
  // The new file is written before the old one is deleted, and picname moves on only after that. A
  // failed write therefore leaves the old icon and its name in place.
  if (!NewPic.empty() && NewPic != kDefaultPicture && FPicChosen && preview) {
    if (std::optional<std::string> path = PicturePath(NewPic); path && preview->save(Q(*path), "BMP")) {
      DeletePicture(picname);
      picname = NewPic;
    }
  }
  e.picname = picname;
  // The row is looked up by guid rather than remembered. If it is no longer listed, the list stays
  // untouched and the dialog still closes.
  QTreeWidgetItem* row = nullptr;
  QTreeWidget* lv = FList.lv_WebIntegration;
  for (int i = 0; i < lv->topLevelItemCount() && !row; ++i)
    if (lv->topLevelItem(i)->text(wcGuid).toStdString() == guid) row = lv->topLevelItem(i);
  if (row) {
    // Without a new icon the row keeps the image index it already has.
    int image = TfrmWebIntegration::RowImage(row);
    if (std::optional<std::string> path = PicturePath(picname); path && FPicChosen) image = FList.AddPicToLst(*path);
    // Replaces AnswerGuid, so an edited row keeps the guid it was found by.
    e.guid = guid;
    FList.SetRow(row, e, image);
  }
  accept();
}

// The type and the display position stay as chosen for the next entry. FPicChosen has to be
// cleared with the fields, or the next entry would count as having its own icon.
void TfrmWebIntegrationInfo::ResetForNext() {
  edt_Name->clear();
  mem_url->clear();
  edt_img->clear();
  edt_MessageID->clear();
  edt_SortNumber->setText("0");
  FPicChosen = false;
  Image->clear();
  // The default icon is only a preview here: with FPicChosen false, OnSaved does not write it to a
  // file.
  if (std::optional<std::string> path = PicturePath(kDefaultPicture); path && FileExists(*path)) {
    QPixmap p;
    if (p.load(Q(*path))) Image->setPixmap(p);
  }
}

}  // namespace corlane
