#pragma once
// TOrgDragDrop: the organisation tree's drops. A department dragged onto another of its
// company (or onto the company) becomes its last child or moves before or after it, chosen
// from the drop menu (PopupMenu: N4, N5, N6) and confirmed ("移动部门"); user rows dragged from
// the user list onto a department are cut or copied there ("人员移动"). Requests go on the
// main window's queue with states 10 to 14; tree, model and user list follow only on
// success. A real drop runs the same slots the tests call. Main thread.
#include <QObject>
#include <cstdint>
#include <string>

#include "console/ui/core/StateDispatcher.h"

class QAction;
class QMenu;
class QModelIndex;
class QWidget;

namespace corlane {

class TOrgModel;
class TOrgMoveCore;
class TOrgPage;
class TRequestQueue;
struct TDepartment;

class TOrgDragDrop : public QObject {
  Q_OBJECT

 public:
  /// What is dragged over the tree.
  enum class TSource { None, Tree, UserList };

  TOrgDragDrop(TOrgModel& Model, TOrgPage* Page, TRequestQueue* Task, TStateDispatcher& Dispatcher, QWidget* MenuParent);

  /// Mouse-down on the tree: the node under the mouse becomes the dragged department.
  void vstMouseDown(const QModelIndex& Node);
  /// Drag-over at Node: it becomes the drop node; whether a drop from Source is accepted.
  bool vstDragOver(TSource Source, const QModelIndex& Node);
  /// Drop: a department gets the drop menu (popped up when Popup), user rows the move dialog.
  void vstDragDrop(TSource Source, bool Popup = true);
  /// The drop menu's items (their data is the kind: 1 child, 2 before, 3 after).
  void PopupMenuClick(QAction* Item);

  QMenu* PopupMenu;
  QAction* N4;
  QAction* N5;
  QAction* N6;
  /// References of the dragged department's record and of the drop node's (0: none).
  int32_t TreeClickedNode = 0;
  int32_t TreeDropNode = 0;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void PrepareMenu(const TDepartment& Dragged, const TDepartment& Drop);
  void UserDrop(TDepartment& Target);
  void ShowTarget(TDepartment* Target);

  TOrgModel& FModel;
  TOrgPage* FPage;
  TOrgMoveCore* FCore;
};

}  // namespace corlane
