/*
 * Searches an account's message records and shows them page by page. A search asks FCore for the
 * record count; OnCount turns it into the entries of cmb_Page and requests page 1, and OnPage
 * fills the list when the rows arrive. From then on cmb_Page holds the current page: the pager
 * buttons only move its index, and its change signal sends the request. Selecting a row copies its
 * columns into the labels and the text box below the list.
 */
#include "console/ui/pages/MsgRecord.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "console/ui/core/ConsoleText.h"
#include "console/ui/core/Prompter.h"
#include "console/ui/pages/ColumnFit.h"
#include "console/ui/pages/NodeIcons.h"
#include "console/ui/pages/PageKit.h"

namespace corlane {

namespace {
constexpr const char* kSys = "系统提示";
// The order is shared by the header labels, the column widths and the items built in OnPage;
// RowClick reads cells through these values. Time comes before date.
enum TColumn { cSender, cReceiver, cContent, cTime, cDate };

}  // namespace

TfrmMsgRecord::TfrmMsgRecord(QWidget* AParent)
    : QWidget(AParent),
      FCore(new TMsgRecordCore(
          this, [this](int32_t Records) { OnCount(Records); },
          [this](const std::optional<std::vector<TMsgRecordRow>>& Rows) { OnPage(Rows); })) {
  setObjectName("frmMsgRecord");
  setWindowTitle(QString::fromUtf8("消息记录查询"));
  CreateLayout();
  // Page 0 stands for nothing loaded and leaves the four pager buttons disabled until a search
  // brings pages.
  ShowPage(0);
}

TfrmMsgRecord::~TfrmMsgRecord() = default;

void TfrmMsgRecord::CreateLayout() {
  edt_mail = new QLineEdit(this);
  edt_mail->setObjectName("edt_mail");
  btn_search = Button(this, "查找", "btn_search");
  auto* top = new QHBoxLayout();
  top->addWidget(new QLabel(QString::fromUtf8("用户账号："), this));
  top->addWidget(edt_mail, 1);
  top->addWidget(btn_search);

  Lv_MessageRecord = new QTreeWidget(this);
  ShowNodeImages(Lv_MessageRecord, niMessage);
  Lv_MessageRecord->setObjectName("Lv_MessageRecord");
  Lv_MessageRecord->setRootIsDecorated(false);
  Lv_MessageRecord->setUniformRowHeights(true);
  Lv_MessageRecord->setSelectionBehavior(QAbstractItemView::SelectRows);
  Lv_MessageRecord->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Lv_MessageRecord->setHeaderLabels({QString::fromUtf8("消息发送者"), QString::fromUtf8("消息接收者"),
                                     QString::fromUtf8("消息内容"), QString::fromUtf8("时间"), QString::fromUtf8("日期")});
  // One width for each of the five columns, in TColumn order.
  TColumnFit::Install(Lv_MessageRecord, {300, 300, 600, 200, 300});

  btn_first = Button(this, "首页", "btn_first");
  btn_up = Button(this, "上一页", "btn_up");
  btn_down = Button(this, "下一页", "btn_down");
  btn_last = Button(this, "尾页", "btn_last");
  cmb_Page = new QComboBox(this);
  cmb_Page->setObjectName("cmb_Page");
  lbl_CurrentPage = new QLabel(this);
  lbl_CurrentPage->setObjectName("lbl_CurrentPage");
  auto* pager = new QHBoxLayout();
  pager->addWidget(lbl_CurrentPage);
  pager->addStretch();
  pager->addWidget(btn_first);
  pager->addWidget(btn_up);
  pager->addWidget(btn_down);
  pager->addWidget(btn_last);
  pager->addWidget(new QLabel(QString::fromUtf8("到"), this));
  pager->addWidget(cmb_Page);
  pager->addWidget(new QLabel(QString::fromUtf8("页"), this));

  lbl_dt = new QLabel(QString::fromUtf8("日期："), this);
  lbl_time = new QLabel(QString::fromUtf8("时间："), this);
  lbl_sender = new QLabel(QString::fromUtf8("消息发送者："), this);
  lbl_receiver = new QLabel(QString::fromUtf8("消息接收者："), this);
  mem_Msg = new QPlainTextEdit(this);
  mem_Msg->setObjectName("mem_Msg");
  mem_Msg->setReadOnly(true);
  mem_Msg->setMaximumHeight(90);
  auto* strip = new QHBoxLayout();
  for (QLabel* l : {lbl_dt, lbl_time, lbl_sender, lbl_receiver}) strip->addWidget(l, 1);

  auto* root = new QVBoxLayout(this);
  root->addLayout(top);
  root->addWidget(Lv_MessageRecord, 1);
  root->addLayout(pager);
  root->addLayout(strip);
  root->addWidget(mem_Msg);

  connect(btn_search, &QPushButton::clicked, this, [this] { btn_searchClick(); });
  connect(edt_mail, &QLineEdit::returnPressed, this, [this] { btn_searchClick(); });
  // Each lambda captures its own copy of tag: 0 first, 1 previous, 2 next, 3 last. PagerClick
  // switches on these numbers, so the order of the buttons in the list matters.
  int tag = 0;
  for (QPushButton* b : {btn_first, btn_up, btn_down, btn_last}) {
    connect(b, &QPushButton::clicked, this, [this, tag] { PagerClick(tag); });
    ++tag;
  }
  // The one place where a page change turns into a request, whether it came from the box or a
  // button. Index -1 means no selection and is ignored; index 2 stands for page 3. Buttons and
  // label move at once, without waiting for the rows.
  connect(cmb_Page, &QComboBox::currentIndexChanged, this, [this](int Index) {
    if (Index < 0) return;
    RequestPage(Index + 1);
    ShowPage(Index + 1);
  });
  // Reacts to the current item and not to clicks, so moving with the arrow keys updates the
  // details too.
  connect(Lv_MessageRecord, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* i) { RowClick(i); });
}

// Also runs on Return in the account field. Blanks around the account are cut, and an empty
// account is answered with a prompt without asking the core.
void TfrmMsgRecord::btn_searchClick() {
  const std::string mail = Trimmed(edt_mail);
  if (mail.empty()) {
    ConsolePrompter().Information(kSys, "请输入用户账号！");
    edt_mail->setFocus();
    return;
  }
  FCore->Count(mail);
}

void TfrmMsgRecord::RequestPage(int32_t Page) { FCore->Page(Page); }

void TfrmMsgRecord::OnCount(int32_t Records) {
  // Signals stay blocked while the box is refilled; otherwise clearing it and adding the first
  // entry would each report an index change and could send extra requests. Page 1 is then
  // requested once by hand, since the blocked change does not do it.
  cmb_Page->blockSignals(true);
  cmb_Page->clear();
  TotalPageCount = MsgPageCount(Records, kPageSize);
  // Index and page number differ by one: with three pages the entries 1, 2, 3 sit at indexes 0 to
  // 2.
  for (int i = 1; i <= TotalPageCount; ++i) cmb_Page->addItem(QString::number(i));
  cmb_Page->setCurrentIndex(0);
  cmb_Page->blockSignals(false);
  RequestPage(1);
}

void TfrmMsgRecord::OnPage(const std::optional<std::vector<TMsgRecordRow>>& Rows) {
  // Without a value the rows on show are kept; an empty vector does clear the list. The items are
  // collected first and added in one call, which spares the view an update for each row.
  if (Rows) {
    Lv_MessageRecord->clear();
    QList<QTreeWidgetItem*> items;
    for (const TMsgRecordRow& r : *Rows)
      items.push_back(new QTreeWidgetItem({Q(r.Sender), Q(r.Receiver), Q(r.Content), Q(r.Time), Q(r.Date)}));
    Lv_MessageRecord->addTopLevelItems(items);
  }
  // Brings buttons and label in line with the box. When the box is empty its index is -1, so page
  // 0 is shown and the buttons are disabled.
  ShowPage(cmb_Page->currentIndex() + 1);
}

// Moves only the index of cmb_Page; the request follows from its change signal. The index is kept
// within 0 and last, and setting the index it already has sends no signal and so no request. With
// five pages, "next" at index 4 does nothing.
void TfrmMsgRecord::PagerClick(int Tag) {
  const int last = cmb_Page->count() - 1;
  if (last < 0) return;
  const int at = cmb_Page->currentIndex();
  switch (Tag) {
    case 0:
      cmb_Page->setCurrentIndex(0);
      break;
    case 1:
      cmb_Page->setCurrentIndex(std::max(0, at - 1));
      break;
    case 2:
      if (at < last) cmb_Page->setCurrentIndex(at + 1);
      break;
    default:
      cmb_Page->setCurrentIndex(last);
      break;
  }
}

// first governs the first and previous buttons, down the next and last ones. With five pages, page
// 1 enables only the down pair, page 3 all four and page 5 only the first pair; page 0 enables
// none.
void TfrmMsgRecord::ShowPage(int32_t Page) {
  bool first = false, down = false;
  if (Page == 1) {
    down = true;
  } else if (Page == TotalPageCount && Page > 0) {
    first = true;
  } else if (Page > 1 && Page < TotalPageCount) {
    first = down = true;
  }
  btn_first->setEnabled(first);
  btn_up->setEnabled(first);
  btn_down->setEnabled(down);
  btn_last->setEnabled(down);
  lbl_CurrentPage->setText(QString::fromUtf8("当前第%1页/%2页").arg(Page).arg(TotalPageCount));
}

void TfrmMsgRecord::RowClick(QTreeWidgetItem* Item) {
  // The current item can be null when the list loses its rows; the details below then keep their
  // last content.
  if (!Item) return;
  lbl_sender->setText(QString::fromUtf8("发信人：%1").arg(Item->text(cSender)));
  lbl_receiver->setText(QString::fromUtf8("收件人：%1").arg(Item->text(cReceiver)));
  lbl_dt->setText(QString::fromUtf8("日期：%1").arg(Item->text(cDate)));
  lbl_time->setText(QString::fromUtf8("时间：%1").arg(Item->text(cTime)));
  mem_Msg->setPlainText(Item->text(cContent));
}

}  // namespace corlane
