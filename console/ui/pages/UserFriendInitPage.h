#pragma once
// TUserFriendInitPage "好友初始化": makes the selected user a friend of every user
// ("DisposePubFun" "UserFriendInit", through TMsn) after a confirmation. Its button runs the
// main window's action "好友客服初始化". Main thread.
#include <QWidget>
#include <functional>

class QAction;
class QToolButton;

namespace corlane {

struct TEmployee;

class TUserFriendInitPage : public QWidget {
  Q_OBJECT

 public:
  /// Selected: the user list's selected record (nil for none).
  TUserFriendInitPage(std::function<TEmployee*()> Selected, QWidget* AParent = nullptr);

  /// Binds the page's button to Action, whose trigger runs Execute.
  void SetAction(QAction* Action);
  /// "好友客服初始化".
  void Execute();

  QToolButton* btn_init;

 private:
  std::function<TEmployee*()> FSelected;
};

}  // namespace corlane
