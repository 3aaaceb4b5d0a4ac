/*
 * Signs the administrator in and shows the progress of the login and of the loading that follows.
 * A click checks the input, locks the controls and hands the values to the core, which reports
 * stages, gauge values, acceptance, refusal and the end of loading through callbacks. A first
 * login stays open until loading has ended, while a re-login closes as soon as it is accepted. The
 * gauge has two timers: one creeps forward while nothing arrives, the other shows a value that
 * came too soon after the last.
 */
#include "console/ui/pages/LoginForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "base/TextUtils.h"
#include "console/net/IMHttpTask.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/LoginSettings.h"
#include "console/ui/core/Prompter.h"
#include "console/ui/pages/PageKit.h"

namespace corlane {

namespace {
constexpr int kShort = 400, kTall = 582, kWidth = 440;
constexpr const char* kTitle = "登录提示";

QLabel* Caption(const char* T, QWidget* Parent) { return new QLabel(QString::fromUtf8(T), Parent); }
}  // namespace

// The core is created before the controls, yet its callbacks use them, so no login may start until
// this constructor has built them.
TfrmLogin::TfrmLogin(TOrgModel& Model, TOrgTreeModel* Tree, TDataModule_GetID* GetIDModule, TMode Mode, QWidget* AParent)
    : QDialog(AParent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      FMode(Mode),
      FCore(new TLoginCore(
          this, Model, Tree, GetIDModule, Mode == lmReLogin,
          {[this](TLoginStage Stage) { OnStage(Stage); }, [this](int Value) { Gauge(Value); }, [this] { OnAccepted(); },
           [this](const std::string& Text, bool Lost) { OnRefused(Text, Lost); }, [this] { Loaded(); }})),
      FWaitTick(new QTimer(this)),
      FGaugeLater(new QTimer(this)) {
  // While a request is out, the gauge creeps on once it has stood still for 150 ms.
  FWaitTick->setInterval(50);
  // Gauge restarts FGaugeShown with each value it shows, so creeping advances about one step per
  // 150 ms: from 20 it needs some 12 seconds to reach 99. It stops there, which leaves 100 to a
  // real report. A value still waiting counts as shown, so creeping never falls behind it.
  connect(FWaitTick, &QTimer::timeout, this, [this] {
    const int shown = FGaugePending >= 0 ? FGaugePending : pb->value();
    if (shown < 99 && (!FGaugeShown.isValid() || FGaugeShown.elapsed() >= 150)) Gauge(shown + 1);
  });
  FGaugeLater->setSingleShot(true);
  connect(FGaugeLater, &QTimer::timeout, this, [this] {
    // Gauge clears the waiting value whenever a newer one is shown, and this then does nothing.
    if (FGaugePending >= 0) Gauge(FGaugePending);
  });
  setWindowTitle(QString::fromUtf8("管理台登录"));
  setObjectName("frmLogin");
  auto* digits = new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this);
  edt_eid = new QLineEdit(this);
  edt_eid->setValidator(digits);
  edt_username = new QLineEdit(this);
  edt_ps = new QLineEdit(this);
  edt_ps->setEchoMode(QLineEdit::Password);
  chk_save = new QCheckBox(QString::fromUtf8("记住密码"), this);
  chk_save->setChecked(true);
  cmb_Ip = new QComboBox(this);
  cmb_Ip->setEditable(true);
  edtPort = new QLineEdit(this);
  edtPort->setValidator(digits);
  btn_setnet = new QPushButton(QString::fromUtf8("设置(&S)↓"), this);
  btn_login = new QPushButton(QString::fromUtf8("登录(&O)"), this);
  btn_login->setDefault(true);
  btn_close = new QPushButton(QString::fromUtf8("取消(&C)"), this);
  pb = new QProgressBar(this);
  pb->setRange(0, 100);
  pb->setVisible(false);
  lbl_init = new QLabel(QString::fromUtf8("正在初始"), this);
  lbl_init->setVisible(false);

  auto* banner = new QLabel(QString::fromUtf8("管理后台"), this);
  banner->setObjectName("banner");
  banner->setAlignment(Qt::AlignCenter);
  banner->setMinimumHeight(96);
  banner->setStyleSheet("QLabel#banner { background: #2b6cb0; color: white; font-size: 22pt; }");

  auto* grid = new QGridLayout();
  grid->addWidget(Caption("单位帐号：", this), 0, 0);
  grid->addWidget(edt_eid, 0, 1);
  grid->addWidget(Caption("管理员帐号：", this), 1, 0);
  grid->addWidget(edt_username, 1, 1);
  grid->addWidget(Caption("密码：", this), 2, 0);
  grid->addWidget(edt_ps, 2, 1);
  grid->addWidget(chk_save, 3, 1);
  auto* netLabel1 = Caption("服务器地址：", this);
  auto* netLabel2 = Caption("服务器端口：", this);
  grid->addWidget(netLabel1, 4, 0);
  grid->addWidget(cmb_Ip, 4, 1);
  grid->addWidget(netLabel2, 5, 0);
  grid->addWidget(edtPort, 5, 1);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(btn_setnet);
  buttons->addStretch();
  buttons->addWidget(btn_login);
  buttons->addWidget(btn_close);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 12);
  root->addWidget(banner);
  auto* body = new QVBoxLayout();
  body->setContentsMargins(24, 12, 24, 0);
  body->addLayout(grid);
  body->addStretch();
  body->addWidget(lbl_init);
  body->addWidget(pb);
  body->addLayout(buttons);
  root->addLayout(body);
  // The mark lets FormCreate and btn_setnetClick find the network fields and their captions
  // together.
  for (QWidget* w : std::initializer_list<QWidget*>{netLabel1, netLabel2, cmb_Ip, edtPort}) w->setProperty("netSetting", true);

  connect(btn_login, &QPushButton::clicked, this, [this] { btn_loginClick(); });
  connect(btn_close, &QPushButton::clicked, this, [this] { btn_closeClick(); });
  connect(btn_setnet, &QPushButton::clicked, this, [this] { btn_setnetClick(); });
  // clicked comes only from the user, unlike toggled, so the setChecked in FormCreate does not
  // write the settings back while they are being read.
  connect(chk_save, &QCheckBox::clicked, this, [this] { SaveLoginSettings(); });
  FormCreate();
}

TfrmLogin::~TfrmLogin() = default;

void TfrmLogin::FormCreate() {
  setFixedSize(kWidth, kShort);
  for (QWidget* w : findChildren<QWidget*>())
    if (w->property("netSetting").toBool()) w->setVisible(false);
  // A re-login happens within a session, so it leaves the flag alone here.
  if (FMode == lmLogin) LoginSucceeded = false;
  const TLoginSettings s = ReadLoginSettings(ConsoleFolder());
  LoadServerList(s.ip);
  edtPort->setText(QString::number(s.port));
  edt_username->setText(QString::fromStdString(s.username));
  chk_save->setChecked(s.saveps);
  // The stored password is filled in only if the user asked for it to be kept.
  if (s.saveps) edt_ps->setText(QString::fromStdString(s.password));
  FPasswordLegacy = s.passwordLegacy;
  edt_eid->setText(QString::fromStdString(s.eid));
  if (const QScreen* screen = QApplication::primaryScreen()) move(screen->geometry().center() - rect().center());
  // Runs after the stored settings were filled in, because the session's values must replace them.
  // Only the password is left to type.
  if (FMode == lmReLogin) {
    edt_eid->setText(QString::number(LoginCompanyID));
    edt_username->setText(QString::fromStdString(LoginUserName));
    cmb_Ip->setEditText(QString::fromStdString(ServerHost));
    edtPort->setText(QString::number(ServerPort));
    edt_ps->clear();
    for (QLineEdit* e : {edt_eid, edt_username, edtPort}) e->setReadOnly(true);
    cmb_Ip->setEnabled(false);
    edt_ps->setFocus();
  }
}

void TfrmLogin::LoadServerList(const std::string& Address) {
  cmb_Ip->clear();
  // The qualifier is needed: inside the class the bare name means this method, not the free
  // function that reads the list.
  for (const std::string& a : corlane::LoadServerList(ConsoleFolder())) cmb_Ip->addItem(QString::fromStdString(a));
  // With no stored list the configured address becomes the only entry.
  if (cmb_Ip->count() == 0) cmb_Ip->addItem(QString::fromStdString(Address));
  const int at = cmb_Ip->findText(QString::fromStdString(Address));
  if (at >= 0) cmb_Ip->setCurrentIndex(at);
}

void TfrmLogin::SaveServerList() {
  const QString address = QString::fromStdString(TrimString(cmb_Ip->currentText().toStdString()));
  // A new address is added at the end; one already listed is not added twice. The comparison is
  // case-sensitive.
  if (cmb_Ip->findText(address) < 0) cmb_Ip->addItem(address);
  std::vector<std::string> items;
  for (int i = 0; i < cmb_Ip->count(); ++i) items.push_back(cmb_Ip->itemText(i).toStdString());
  corlane::SaveServerList(ConsoleFolder(), items);
}

void TfrmLogin::SaveLoginSettings() {
  if (FMode == lmReLogin) return;  // the fixed values are the session's, not typed
  TLoginSave v;
  v.ip = TrimString(cmb_Ip->currentText().toStdString());
  v.port = Trimmed(edtPort);
  v.username = Trimmed(edt_username);
  v.saveps = chk_save->isChecked();
  v.password = Trimmed(edt_ps);
  v.eid = Trimmed(edt_eid);
  WriteLoginSettings(ConsoleFolder(), v);
}

void TfrmLogin::btn_setnetClick() {
  const QString up = QString::fromUtf8("设置↑(&S)");
  btn_setnet->setText(btn_setnet->text() != up ? up : QString::fromUtf8("设置↓(&S)"));
  // The height decides, not the button's text: at 400 the click grows the form to 582 and shows
  // the network fields, and the next click undoes both.
  const bool tall = height() <= kShort;
  setFixedSize(kWidth, tall ? kTall : kShort);
  for (QWidget* w : findChildren<QWidget*>())
    if (w->property("netSetting").toBool()) w->setVisible(tall);
}

bool TfrmLogin::CheckInput() {
  const TLoginCheck c =
      CheckLoginInput(Trimmed(edt_eid), Trimmed(edt_username), TrimString(cmb_Ip->currentText().toStdString()), Trimmed(edtPort));
  if (c.Ok()) return true;
  ConsolePrompter().Information(kTitle, c.Text);
  // Indexed by c.Field, so the order here must match the core's field numbers. Entry 0 is null and
  // moves no focus.
  QWidget* fields[] = {nullptr, edt_eid, edt_username, cmb_Ip, edtPort};
  if (QWidget* w = fields[c.Field]) w->setFocus();
  return false;
}

void TfrmLogin::Lock(bool On) {
  FLocked = On;
  // In a re-login the address box and the checkbox must stay disabled after unlocking. The line
  // edits need no such test, since FormCreate made them read-only and that survives being enabled
  // again. The cancel button is never locked, so a running login can be stopped.
  const bool fixed = FMode == lmReLogin;
  edt_eid->setEnabled(!On);
  edt_username->setEnabled(!On);
  edt_ps->setEnabled(!On);
  chk_save->setEnabled(!On && !fixed);
  cmb_Ip->setEnabled(!On && !fixed);
  edtPort->setEnabled(!On);
  btn_setnet->setEnabled(!On);
  btn_login->setEnabled(!On);
}

void TfrmLogin::Gauge(int Value) {
  // A progress bar repaints at once on every step: the load's loops would spend their time
  // painting.
  // The value that comes too soon is shown once the 40 ms are over (unless a newer one came),
  // so that a step before a wait (80, 90) is seen.
  Value = std::clamp(Value, 0, 100);
  // Any new call discards the waiting value first, even when the bar already shows the new one, so
  // an older value cannot appear later.
  FGaugePending = -1;
  if (Value == pb->value()) return;
  // If 20 was shown at 0 ms, a 30 at 10 ms waits and starts a 30 ms timer; a 40 at 20 ms replaces
  // it, and the timer then shows 40. The values 0 and 100 skip the wait, so a reset or a finish is
  // seen at once.
  if (Value != 0 && Value != 100 && FGaugeShown.isValid() && FGaugeShown.elapsed() < 40) {
    FGaugePending = Value;
    if (!FGaugeLater->isActive()) FGaugeLater->start(static_cast<int>(40 - FGaugeShown.elapsed()));
    return;
  }
  FGaugeShown.start();
  pb->setValue(Value);
}

void TfrmLogin::Busy(bool On) {
  if (On)
    FWaitTick->start();
  else
    FWaitTick->stop();
}

void TfrmLogin::Label(const char* T) { lbl_init->setText(QString::fromUtf8(T)); }

void TfrmLogin::btn_loginClick() {
  // The lock also stops a second login when this is called by other means than the disabled
  // button.
  if (FLocked || !CheckInput()) return;
  Lock(true);
  Busy(true);
  pb->setVisible(true);
  lbl_init->setVisible(true);
  Label("正在连接服务");
  Gauge(10);
  // The core's answer is expected after this method returns; the gauge and label set below would
  // otherwise overwrite what its callbacks show.
  FCore->LogIn(TrimString(cmb_Ip->currentText().toStdString()), LoginNumber(Trimmed(edtPort), 9212),
               LoginNumber(Trimmed(edt_eid), 0), Trimmed(edt_username), Trimmed(edt_ps));
  SaveServerList();
  Gauge(20);
  Label("登录验证");
}

void TfrmLogin::OnStage(TLoginStage Stage) {
  switch (Stage) {
    case TLoginStage::Answered:
      Label("验证登录信息");
      break;
    case TLoginStage::Departments:
      Label("加载部门信息");
      break;
    case TLoginStage::TreeStart:
      Label("初始化部门信息");
      break;
    case TLoginStage::TreeBuilt:
      Label("分析部门信息");
      break;
    case TLoginStage::Users:
      Label("加载人员信息");
      break;
  }
}

void TfrmLogin::OnRefused(const std::string& Text, bool Lost) {
  FLoading = false;
  // The creeping timer stops before the gauge is cleared, or it could push the bar forward again.
  Busy(false);
  Gauge(0);
  pb->setVisible(false);
  lbl_init->setVisible(false);
  // Unlocking comes before setFocus further down, because a disabled field cannot take the focus.
  Lock(false);
  ConsolePrompter().Information(kTitle, Text);
  if (Lost) return;
  // The user name is read-only in a re-login, so the password is the field to correct.
  QLineEdit* name = FMode == lmReLogin ? edt_ps : edt_username;
  name->setFocus();
  name->selectAll();
}

void TfrmLogin::OnAccepted() {
  // A re-login loads nothing, so acceptance ends it. A first login saves the typed values now that
  // the server took them, then stays locked until Loaded closes it.
  if (FMode == lmReLogin) {
    Busy(false);
    Lock(false);
    done(QDialog::Accepted);
    return;
  }
  SaveLoginSettings();
  FLoading = true;
}

void TfrmLogin::Loaded() {
  pb->setVisible(false);
  lbl_init->setVisible(false);
  FLoading = false;
  Busy(false);
  done(QDialog::Accepted);
}

void TfrmLogin::btn_closeClick() {
  Busy(false);
  FCore->Cancel();
  // Cleared in both modes, so cancelling a re-login also marks the login as not succeeded.
  LoginSucceeded = false;
  done(QDialog::Rejected);
}

void TfrmLogin::closeEvent(QCloseEvent* Event) {
  FByCloseBox = true;
  // QDialog::closeEvent calls the virtual reject() on a visible dialog, so the flag has to be set
  // around this call for reject() to tell the close box from Escape.
  QDialog::closeEvent(Event);
  FByCloseBox = false;
}

void TfrmLogin::reject() {
  // The close box leaves LoginSucceeded as it is (an accepted login keeps what was loaded);
  // Escape is Cancel.
  if (!FByCloseBox) {
    // This ends in done(), not reject(), so it does not come back here.
    btn_closeClick();
    return;
  }
  Busy(false);
  FCore->Cancel();
  QDialog::reject();
}

}  // namespace corlane
