#pragma once
// TUserMsnPage "MSN信息": the MSN account of the shown user, read with "GetMsnNumber" and
// stored with "MsnPost" (TMsn); the password travels and is kept enciphered under keys.ini's
// MsnKeyText. An answer for a user no longer shown is dropped. The window never shows its
// tab. Main thread.
#include <QWidget>
#include <functional>

class QLineEdit;
class QPushButton;

namespace corlane {

struct TEmployee;

class TUserMsnPage : public QWidget {
  Q_OBJECT

 public:
  /// Selected: the user row shown (nil when none).
  explicit TUserMsnPage(std::function<TEmployee*()> Selected, QWidget* AParent = nullptr);

  /// Asks for the account of UserId; the answer fills the edits while that user is shown.
  void ShowMsn(int32_t UserId);
  /// "修改".
  void btn_MsnClick();

  QLineEdit* edt_MsnCode;
  QLineEdit* edt_MsnPs;
  QPushButton* btn_Msn;

 private:
  std::function<TEmployee*()> FSelected;
};

}  // namespace corlane
