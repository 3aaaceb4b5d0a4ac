/*
 * Shows and edits the start page of one company at a time. Choosing a company puts the fields back
 * to their defaults and asks the core for its setting; the answer arrives in ShowPage, which fills
 * the fields only if that company is still selected. Saving checks the fields one after another
 * and hands them to the core as one record under the selected company's id.
 */
#include "console/ui/pages/NewPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/ui/core/OrgModel.h"
#include "console/ui/core/Prompter.h"
#include "console/ui/pages/PageKit.h"

namespace corlane {

namespace {
constexpr const char* kSys = "系统提示";
constexpr int kDefaultWidth = 618, kDefaultHeight = 440;

// Spaces around the number are allowed, and text that is not a whole int gives Def: " 800 "
// becomes 800, while "abc" as a width becomes 618.
int NumberOr(const QString& Text, int Def) {
  bool ok = false;
  const int v = Text.trimmed().toInt(&ok);
  return ok ? v : Def;
}

}  // namespace

// The core is created before the widgets exist, yet its first callback uses them. That holds
// because nothing is asked of the core until CreateLayout has run.
TfrmNewPage::TfrmNewPage(TOrgModel& Model, QWidget* AParent)
    : QWidget(AParent),
      FCore(new TNewPageCore(
          this, [this](const TNewPage& Page) { ShowPage(Page); },
          [](const std::string& State) { ConsolePrompter().Information(kSys, "保存 " + State + "！"); })) {
  setObjectName("frmNewPage");
  setWindowTitle(QString::fromUtf8("启动页面设置"));
  CreateLayout();
  for (const TDepartment* c : Model.CompanyList) cmb_Company->addItem(QString::fromStdString(c->name), c->eid);
  // QComboBox selects the first item added to it by itself. Without this reset the first company
  // would look chosen although its page had not been read.
  cmb_Company->setCurrentIndex(-1);
  cmb_Company->setEnabled(true);
  // With a single company there is nothing to choose, so it is selected and locked. ReadPage has
  // to be called here because setCurrentIndex does not emit the activated signal that normally
  // starts the reading.
  if (cmb_Company->count() == 1) {
    cmb_Company->setEnabled(false);
    cmb_Company->setCurrentIndex(0);
    ReadPage(SelectedCompany());
  }
}

TfrmNewPage::~TfrmNewPage() = default;

void TfrmNewPage::CreateLayout() {
  cmb_Company = new QComboBox(this);
  cmb_Company->setObjectName("cmb_Company");
  CheckBox1 = new QCheckBox(QString::fromUtf8("是否启动客户端弹出页面"), this);
  CheckBox1->setObjectName("CheckBox1");
  edt_title = new QLineEdit(this);
  edt_title->setObjectName("edt_title");
  auto* urlBox = new QGroupBox(QString::fromUtf8("页面链接的URL地址："), this);
  mem_URL = new QPlainTextEdit(urlBox);
  mem_URL->setObjectName("mem_URL");
  (new QVBoxLayout(urlBox))->addWidget(mem_URL);
  auto* sizeBox = new QGroupBox(QString::fromUtf8("设置弹出窗体大小（宽和高，默认 618 * 440）："), this);
  edt_Width = new QLineEdit(QString::number(kDefaultWidth), sizeBox);
  edt_Width->setObjectName("edt_Width");
  Edt_Height = new QLineEdit(QString::number(kDefaultHeight), sizeBox);
  Edt_Height->setObjectName("Edt_Height");
  auto* sl = new QHBoxLayout(sizeBox);
  sl->addWidget(new QLabel(QString::fromUtf8("窗体宽度："), sizeBox));
  sl->addWidget(edt_Width);
  sl->addWidget(new QLabel(QString::fromUtf8("窗体高度："), sizeBox));
  sl->addWidget(Edt_Height);
  sl->addWidget(new QLabel(QString::fromUtf8("（像素）"), sizeBox));
  sl->addStretch();
  btn_Save = new QPushButton(QString::fromUtf8("保存"), this);
  btn_Save->setObjectName("btn_Save");

  auto* form = new QFormLayout();
  form->addRow(QString::fromUtf8("选择公司："), cmb_Company);
  form->addRow(QString(), CheckBox1);
  form->addRow(QString::fromUtf8("窗体标题："), edt_title);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  buttons->addWidget(btn_Save);
  auto* root = new QVBoxLayout(this);
  root->addWidget(new QLabel(QString::fromUtf8("启动页面设置"), this));
  root->addLayout(form);
  root->addWidget(urlBox, 1);
  root->addWidget(sizeBox);
  root->addLayout(buttons);
  root->addStretch();

  // activated fires on a user's choice only, also when the same company is picked again, which
  // then reads its page afresh.
  connect(cmb_Company, &QComboBox::activated, this, [this] { cmb_CompanyCloseUp(); });
  connect(btn_Save, &QPushButton::clicked, this, [this] { btn_SaveClick(); });
}

int32_t TfrmNewPage::SelectedCompany() const { return cmb_Company->currentIndex() < 0 ? 0 : cmb_Company->currentData().toInt(); }

// Clears what the previous company left, so its values do not stand under the new company's name
// while the answer is awaited.
void TfrmNewPage::ResetFields() {
  CheckBox1->setChecked(false);
  mem_URL->clear();
  edt_title->clear();
  edt_Width->setText(QString::number(kDefaultWidth));
  Edt_Height->setText(QString::number(kDefaultHeight));
}

void TfrmNewPage::cmb_CompanyCloseUp() {
  if (cmb_Company->currentIndex() < 0) return;
  ResetFields();
  ReadPage(SelectedCompany());
}

void TfrmNewPage::ReadPage(int32_t CompanyId) { FCore->Ask(CompanyId); }

// The first check that fails shows its notice, puts the focus on the field concerned and ends the
// save, so the user meets one problem at a time.
void TfrmNewPage::btn_SaveClick() {
  auto fail = [](QWidget* w, const char* Text) {
    ConsolePrompter().Information(kSys, Text);
    w->setFocus();
  };
  if (Trimmed(cmb_Company->currentText()).empty()) return fail(cmb_Company, "请选择公司！");
  if (Trimmed(edt_title->text()).empty()) return fail(edt_title, "请指定标题！");
  if (Trimmed(mem_URL->toPlainText()).empty()) return fail(mem_URL, "请页面链接的URL地址！");
  // Width and height are compared as trimmed text: an empty field or "0" is refused here, while
  // text that is no number passes and is replaced by the default in NumberOr.
  const std::string width = Trimmed(edt_Width->text()), height = Trimmed(Edt_Height->text());
  if (width.empty() || width == "0") return fail(edt_Width, "请指定窗体宽度！");
  if (height.empty() || height == "0") return fail(Edt_Height, "请指定窗体高度！");
  if (cmb_Company->currentIndex() < 0) {
    ConsolePrompter().Information(kSys, "请选择指定的公司！");
    return;
  }
  // The title is sent trimmed, whereas the URL goes out exactly as it stands in the field.
  FCore->Save({SelectedCompany(), CheckBox1->isChecked(), mem_URL->toPlainText().toStdString(), Trimmed(edt_title->text()),
               NumberOr(edt_Width->text(), kDefaultWidth), NumberOr(Edt_Height->text(), kDefaultHeight)});
}

void TfrmNewPage::ShowPage(const TNewPage& Page) {
  // 0 means that no company is selected. It is tested on its own, so that an answer carrying the
  // id 0 cannot match an empty selection.
  const int32_t company = SelectedCompany();
  // An answer for a company no longer selected is dropped.
  if (company == 0 || company != Page.CompanyId) return;
  CheckBox1->setChecked(Page.Pop);
  mem_URL->setPlainText(QString::fromStdString(Page.Url));
  edt_title->setText(QString::fromStdString(Page.Title));
  edt_Width->setText(QString::number(Page.Width));
  Edt_Height->setText(QString::number(Page.Height));
}

}  // namespace corlane
