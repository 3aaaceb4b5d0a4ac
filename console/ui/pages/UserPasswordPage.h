#pragma once
// TUserPasswordPage "修改密码": sets the shown user's password ("setuserpassword", state 6 of
// the main window's dispatcher) as its upper-case MD5, with the clear text in Base64 for the
// mail server. Main thread.
#include <QWidget>
#include <string>

#include "console/ui/core/PasswordCore.h"

class QLineEdit;
class QPushButton;

namespace corlane {

class TRequestQueue;
class TStateDispatcher;
struct TEmployee;

enum TUserPasswordState : int32_t { upSetPassword = 6 };

class TUserPasswordPage : public QWidget {
  Q_OBJECT

 public:
  TUserPasswordPage(TRequestQueue* Task, QWidget* AParent = nullptr);

  /// A user record was shown: its name, and empty password edits.
  void ShowUser(const TEmployee& Emp);
  void ClearPage();

  QLineEdit* edt_name;
  QLineEdit* edt_password;
  QLineEdit* edt_passwordOK;
  QPushButton* btn_ps;

  void btn_psClick();

 private:
  void Changed(bool Ok);

  TUserPasswordCore FCore;
};

}  // namespace corlane
