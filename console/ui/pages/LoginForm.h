#pragma once
// TfrmLogin "管理台登录": logs the administrator in and loads companies, departments and users
// into the model (states 0-3, then "GetID"). Answers are parsed off the main thread and
// entered in slices, the form locked meanwhile (only Cancel acts). In re-login mode the
// company, name and server are fixed, only the password is typed, and the form closes on
// the accepted "LogIn" without a load. Main thread.
#include <QDialog>
#include <QElapsedTimer>
#include <cstdint>
#include <string>
#include <vector>

#include "console/ui/core/LoginCore.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace corlane {

class TDataModule_GetID;
class TOrgModel;
class TOrgTreeModel;

class TfrmLogin : public QDialog {
  Q_OBJECT

 public:
  enum TMode { lmLogin, lmReLogin };

  /// Tree: the main window's organisation tree, built when the departments are in.
  TfrmLogin(TOrgModel& Model, TOrgTreeModel* Tree, TDataModule_GetID* GetIDModule, TMode Mode = lmLogin,
            QWidget* AParent = nullptr);
  ~TfrmLogin() override;

  QLineEdit* edt_eid;
  QLineEdit* edt_username;
  QLineEdit* edt_ps;
  QCheckBox* chk_save;
  QComboBox* cmb_Ip;
  QLineEdit* edtPort;
  QPushButton* btn_setnet;
  QPushButton* btn_login;
  QPushButton* btn_close;
  QProgressBar* pb;
  QLabel* lbl_init;

  /// The form's controls are locked while a road runs.
  bool Locked() const { return FLocked; }
  /// Commands sent, in order (for tests and the bench).
  const std::vector<std::string>& Sent() const { return FCore->Sent(); }

  void btn_loginClick();
  void btn_closeClick();
  void btn_setnetClick();

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void reject() override;

 private:
  void FormCreate();
  void LoadServerList(const std::string& Address);
  void SaveServerList();
  void SaveLoginSettings();
  bool CheckInput();
  void Lock(bool On);
  void OnStage(TLoginStage Stage);
  void OnAccepted();
  void OnRefused(const std::string& Text, bool Lost);
  void Loaded();
  void Gauge(int Value);
  void Label(const char* Text);
  void Busy(bool On);

  TMode FMode;
  TLoginCore* FCore;
  QTimer* FWaitTick;    // moves the gauge on while the server works
  QTimer* FGaugeLater;  // shows a value that came too soon after the last one
  int FGaugePending = -1;
  QElapsedTimer FGaugeShown;  // the gauge repaints at most every 40 ms
  bool FLocked = false;
  bool FByCloseBox = false;
  bool FLoading = false;
  bool FPasswordLegacy = false;
};

}  // namespace corlane
