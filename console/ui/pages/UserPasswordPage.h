#pragma once
// TUserPasswordPage "修改密码": sets the shown user's password ("setuserpassword", state 6 of
// the main window's dispatcher) as its upper-case MD5, with the clear text in Base64 for the
// mail server. Main thread.
#include <QWidget>
#include <string>

class QLineEdit;
class QPushButton;

namespace corlane {

class TIMPacket;
class TRequestQueue;
class TStateDispatcher;
struct TEmployee;

enum TUserPasswordState : int32_t { upSetPassword = 6 };

class TUserPasswordPage : public QWidget {
  Q_OBJECT

 public:
  TUserPasswordPage(TRequestQueue* Task, TStateDispatcher& Dispatcher, QWidget* AParent = nullptr);

  /// A user record was shown: its name, and empty password edits.
  void ShowUser(const TEmployee& Emp);
  void ClearPage();

  QLineEdit* edt_name;
  QLineEdit* edt_password;
  QLineEdit* edt_passwordOK;
  QPushButton* btn_ps;

  void btn_psClick();

 private:
  void OnSetPassword(TIMPacket* Packet, TIMPacket* Request);

  TRequestQueue* FTask;
};

}  // namespace corlane
