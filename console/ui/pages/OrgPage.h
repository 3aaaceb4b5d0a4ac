#pragma once
// TOrgPage "组织结构": the organisation tree (vst) on the left; the user list (lv_emp) and the
// user pages (rc_userinfoPg) on the right. A department's users are fetched once
// ("GetEmployeeInfoStream", state 5); a row's details come on a task of their own.
// Main thread.
#include <QWidget>
#include <string>
#include <vector>

class QMenu;
class QTabWidget;
class QToolBar;
class QTreeView;
class QAction;

namespace corlane {

class TEmpListModel;
struct TDepartment;
struct TEmployee;
class TOrgModel;
class TOrgPageCore;
class TOrgTreeModel;
class TRequestQueue;
class TStateDispatcher;
class TUserInfoPage;
class TUserMsnPage;
class TUserFriendInitPage;
class TUserPasswordPage;
class TUserRolePage;

class TOrgPage : public QWidget {
  Q_OBJECT

 public:
  TOrgPage(TOrgModel& Model, TRequestQueue* Task, TStateDispatcher& Dispatcher, QWidget* AParent = nullptr);

  /// A tool bar button: the main window's Action (nil: a separator), under a caption of its own
  /// when the tool bar names it otherwise than the menus do.
  struct TTool {
    QAction* Action = nullptr;
    const char* Caption = nullptr;
  };
  /// The tool bar's buttons and the menus of the tree and the user list.
  void SetActions(const std::vector<TTool>& Tools, QMenu* TreeMenu, QMenu* UserMenu);

  QToolBar* RzToolbar1;
  QTreeView* vst;
  TOrgTreeModel* vstModel;
  QTreeView* lv_emp;
  TEmpListModel* lv_empModel;
  QTabWidget* rc_userinfoPg;
  TUserInfoPage* ts_user;
  TUserPasswordPage* ts_ps;
  TUserRolePage* ts_role;
  TUserMsnPage* ts_Msn;  // its tab is hidden
  TUserFriendInitPage* ts_FriendInit;

  /// Step 1: shows one department's users (empty DeptId: the company's users without one).
  void LoadDeptUsers(int32_t CompanyId, const std::string& DeptId);
  /// A click on a tree node (what the mouse-down selected).
  void vstClick(const QModelIndex& Node);
  /// A click on a user row.
  void lv_empClick();
  /// The focused tree node's record (nil when none).
  TDepartment* ClickedNode() const;
  /// Rebuilds the tree from the model, keeps what was expanded and selects the node of
  /// SelectKey (a company: its id; a department: DeptKey).
  void RebuildTree(const std::string& SelectKey);

 private:
  void GetNodeData(const QModelIndex& Node);
  void OnDeptUsers(int32_t CompanyId, const std::string& DeptId, const std::vector<TEmployee*>& Rows);
  void UserPageOff();
  /// The lower user page shown asks for what it shows of the selected row.
  void RefreshUserTab();

  TOrgModel& FModel;
  TOrgPageCore* FCore;
  QMenu* FTreeMenu = nullptr;
};

}  // namespace corlane
