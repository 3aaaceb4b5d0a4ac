/*
 * Builds the message window and fills it from a text that may hold HTML. ShowPopMessage creates
 * the window, sets title and cleaned text and hands timing to FadeShow; clicked links come back
 * through AnchorClick.
 */
#include "console/ui/pages/PopMessage.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/TextUtils.h"
#include "console/ui/pages/Browser.h"

namespace corlane {

TFrmPopMessage::TFrmPopMessage() : TFadeForm(462, 286) {
  setObjectName("FrmPopMessage");
  setWindowTitle(QString::fromUtf8("消息提醒"));
  setAutoFillBackground(true);
  setStyleSheet("TFrmPopMessage { background: #f4f8fc; border: 1px solid #7aa7d6; }");
  // Lets a QWidget subclass paint the background given in its style sheet.
  setAttribute(Qt::WA_StyledBackground);
  lbTitle = new QLabel(QString::fromUtf8("消息提醒"), this);
  lbTitle->setObjectName("lbTitle");
  QFont bold = lbTitle->font();
  bold.setBold(true);
  lbTitle->setFont(bold);
  btn_close = new QToolButton(this);
  btn_close->setObjectName("btn_close");
  btn_close->setText(QString::fromUtf8("×"));
  btn_close->setAutoRaise(true);
  htmlLable = new QLabel(this);
  htmlLable->setObjectName("htmlLable");
  htmlLable->setTextFormat(Qt::RichText);
  htmlLable->setWordWrap(true);
  htmlLable->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // With this on, QLabel would open links itself and not emit linkActivated, bypassing
  // AnchorClick.
  htmlLable->setOpenExternalLinks(false);
  htmlLable->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  auto* head = new QHBoxLayout();
  head->addWidget(lbTitle, 1);
  head->addWidget(btn_close);
  auto* root = new QVBoxLayout(this);
  root->addLayout(head);
  root->addWidget(htmlLable, 1);
  connect(btn_close, &QToolButton::clicked, this, [this] { close(); });
  connect(htmlLable, &QLabel::linkActivated, this, [this](const QString& t) { AnchorClick(t); });
  connect(htmlLable, &QLabel::linkHovered, this, [this](const QString& t) { htmlLable->setToolTip(t); });
}

void TFrmPopMessage::AnchorClick(const QString& Target) {
  // Lower case is used for the test only; the browser gets the target as written.
  if (Target.toLower().contains("http://")) OpenURLInBrowser(Target.toStdString());
}

TFrmPopMessage* ShowPopMessage(const std::string& Content, const std::string& Title, int TimeOut) {
  // Widgets may only be made on the application's thread, and not before the application exists.
  if (!qApp || QThread::currentThread() != qApp->thread()) return nullptr;
  auto* pop = new TFrmPopMessage();
  pop->lbTitle->setText(QString::fromStdString(Title));
  std::string text = TrimString(Content);
  // Searches from the start after each removal, so a pair formed by joining goes too: CR CR LF LF
  // ends up empty. A lone LF stays.
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 2);
  pop->htmlLable->setText(QString::fromStdString(text));
  pop->FadeShow(TimeOut);
  return pop;
}

}  // namespace corlane
