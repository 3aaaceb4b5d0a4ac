/*
 * Lets the user compose a system message, preview it as a popup and send it to everyone through
 * the core. Two read-only samples show the markup a message may contain and have preview buttons
 * of their own. Preview and sending read the title, content and display time from the fields at
 * the moment of the click. A send that starts disables its button until the core calls Finish,
 * which enables it and shows the result as a popup.
 */
#include "console/ui/pages/SysMsgBroadCast.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/ui/core/Prompter.h"
#include "console/ui/pages/PageKit.h"
#include "console/ui/pages/PopMessage.h"

namespace corlane {

namespace {
constexpr const char* kSys = "系统提示";

constexpr const char* kDemo1 = "欢迎使用即时通讯系统，请访问<a href=\"http://www.example.com/\">公司主页</a>查看最新通知。";
constexpr const char* kDemo2 =
    "请点击<a href=\"http://www.example.com/login?sessionid=KARV_SESSIONID\">办公系统</a>直接登录"
    "（关键字KARV_SESSIONID必须大写）。";

// Text is inserted as plain text, so the tags in the samples stay readable instead of being
// rendered.
QPlainTextEdit* Memo(QWidget* Parent, const char* Name, const char* Text) {
  auto* m = new QPlainTextEdit(QString::fromUtf8(Text), Parent);
  m->setObjectName(Name);
  return m;
}

}  // namespace

TfrmSysMSgBroadCast::TfrmSysMSgBroadCast(TOrgModel& Model, QWidget* AParent)
    : QWidget(AParent),
      FCore(new TSysMsgBroadCastCore(this, Model, [this](const std::string& text) { Finish(text); })),
      LocalCompany(FCore->Left()) {
  setObjectName("frmSysMSgBroadCast");
  CreateLayout();
}

TfrmSysMSgBroadCast::~TfrmSysMSgBroadCast() = default;

void TfrmSysMSgBroadCast::CreateLayout() {
  edt_title = new QLineEdit(QString::fromUtf8("系统消息"), this);
  edt_title->setObjectName("edt_title");
  mem_demo = Memo(this, "mem_demo", kDemo1);
  mem_demo->setReadOnly(true);
  btn_view1 = Button(this, "例子效果", "btn_view1");
  Memo1 = Memo(this, "Memo1", kDemo2);
  Memo1->setReadOnly(true);
  Button1 = Button(this, "例子效果", "Button1");
  edt_Timer = new QLineEdit("5", this);
  edt_Timer->setObjectName("edt_Timer");
  edt_Timer->setMaximumWidth(80);
  mem_URL = Memo(this, "mem_URL", "");
  btn_view2 = Button(this, "查看效果", "btn_view2");
  btn_Send = Button(this, "发送系统消息", "btn_Send");
  lbl_note =
      new QLabel(QString::fromUtf8(
                     "<FONT color=\"blue\">请注意：系统消息，系统内的客户端在登录后，<br/> 在桌面的右下角，出现提示框！</FONT>"),
                 this);
  // Set explicitly so that the font tag and the line break are rendered without relying on Qt to
  // detect markup.
  lbl_note->setTextFormat(Qt::RichText);

  // Puts a memo and its preview button in a titled box. The layout moves both from the page to the
  // box, and the height limit leaves the spare room to mem_URL.
  auto sample = [this](const char* Caption, QPlainTextEdit* M, QPushButton* B) {
    auto* box = new QGroupBox(QString::fromUtf8(Caption), this);
    auto* l = new QHBoxLayout(box);
    l->addWidget(M, 1);
    l->addWidget(B, 0, Qt::AlignBottom);
    M->setMaximumHeight(70);
    return box;
  };
  auto* title = new QHBoxLayout();
  title->addWidget(new QLabel(QString::fromUtf8("系统消息标题："), this));
  title->addWidget(edt_title, 1);
  auto* timer = new QHBoxLayout();
  timer->addWidget(new QLabel(QString::fromUtf8("气泡窗体提示停留时间（单位：秒）："), this));
  timer->addWidget(edt_Timer);
  timer->addWidget(new QLabel(QString::fromUtf8("（默认5秒）"), this));
  timer->addStretch();
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(lbl_note, 1);
  buttons->addWidget(btn_view2);
  buttons->addWidget(btn_Send);
  auto* root = new QVBoxLayout(this);
  root->addLayout(title);
  root->addWidget(sample("例子参考1:消息内容设置标记", mem_demo, btn_view1));
  root->addWidget(sample("例子参考2:消息内容设置标记（可以实现单点登录，SessionID ）：", Memo1, Button1));
  root->addLayout(timer);
  root->addWidget(new QLabel(QString::fromUtf8("系统消息内容："), this));
  root->addWidget(mem_URL, 1);
  root->addLayout(buttons);

  connect(btn_view1, &QPushButton::clicked, this, [this] { Preview(mem_demo); });
  connect(Button1, &QPushButton::clicked, this, [this] { Preview(Memo1); });
  // A null sample stands for the user's own content in mem_URL.
  connect(btn_view2, &QPushButton::clicked, this, [this] { Preview(nullptr); });
  connect(btn_Send, &QPushButton::clicked, this, [this] { btn_SendClick(); });
}

// Parses the field at each call, so an edit made after a preview counts for the next send.
int TfrmSysMSgBroadCast::TimeOut() const { return BroadcastTimeOut(edt_Timer->text().toStdString()); }

// Sample is the memo to show, or null for mem_URL. PreviewRefusal returns the reason not to show
// anything, and an empty string lets the preview go on. The popup receives the memo's text with
// its tags, and the title trimmed.
void TfrmSysMSgBroadCast::Preview(QPlainTextEdit* Sample) {
  const std::string title = edt_title->text().toStdString();
  if (const std::string refusal = PreviewRefusal(title, mem_URL->toPlainText().toStdString(), Sample); !refusal.empty()) {
    // After the message the focus goes to the title if that is blank after trimming, otherwise to
    // the content. The cast gives both branches of the conditional one pointer type.
    ConsolePrompter().Information(kSys, refusal);
    (Trimmed(edt_title->text()).empty() ? static_cast<QWidget*>(edt_title) : mem_URL)->setFocus();
    return;
  }
  QPlainTextEdit* source = Sample ? Sample : mem_URL;
  ShowPopMessage(source->toPlainText().toStdString(), Trimmed(edt_title->text()), TimeOut());
}

// The checks run from cheap to costly: a running round, then missing content, then the question to
// the user. Nothing is handed to the core before the user has confirmed.
void TfrmSysMSgBroadCast::btn_SendClick() {
  if (Sending()) return;  // one round at a time
  if (mem_URL->toPlainText().isEmpty()) {
    ConsolePrompter().Information(kSys, "请输入发送的消息内容！");
    mem_URL->setFocus();
    return;
  }
  if (!ConsolePrompter().Confirm(kSys, "您确定要给所有人，发送系统消息吗？")) return;
  // The button is disabled only when Start returns true; after false it stays usable for another
  // try.
  if (FCore->Start(edt_title->text().toStdString(), mem_URL->toPlainText().toStdString(), TimeOut())) btn_Send->setEnabled(false);
}

// Called by the core with the text to show. The button is enabled first, so a new round can be
// started while the popup is still visible. The popup uses a fixed time here, not the one in
// edt_Timer.
void TfrmSysMSgBroadCast::Finish(const std::string& Text) {
  btn_Send->setEnabled(true);
  ShowPopMessage(Text, kSys, 5000);
}

}  // namespace corlane
