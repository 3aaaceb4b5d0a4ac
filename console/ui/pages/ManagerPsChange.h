#pragma once
// TfrmManagerPsChange "管理员密码修改": the logged-in administrator's password, changed with
// "SetManagerPassWord" (old and new password digested trimmed, as the login digests them); a
// remembered login password follows the change. Opened modally for one use. Main thread.
#include <QDialog>
#include <string>

class QLineEdit;
class QPushButton;

namespace corlane {

class TManagerPsChangeCore;

class TfrmManagerPsChange : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmManagerPsChange(QWidget* AParent = nullptr);
  ~TfrmManagerPsChange() override;

  QLineEdit* edt_username;
  QLineEdit* edt_oldps;
  QLineEdit* edt_ps;
  QLineEdit* edt_psOK;
  QPushButton* btn_ok;
  QPushButton* btn_cancel;

  /// "确认(&O)".
  void btn_okClick();

 private:
  void Changed(const std::string& Refusal);

  TManagerPsChangeCore* FCore;
};

}  // namespace corlane
