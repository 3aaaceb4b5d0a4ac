#pragma once
// Tfrmrole_user "移动用户" / "删除用户": moves or copies members of one role to another, or
// removes them from this role or from every role ("setemp_role"). A cut adds the users to the
// new role first and removes them from the old one only after that was stored, so a failed
// step never loses a membership. The page's records follow each stored step; the dialog
// closes when all were stored, else it says so and stays open. Main thread.
#include <QDialog>
#include <string>
#include <vector>

#include "base/SuperObjectEx.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace corlane {

class TOrgModel;
class TRoleUserCore;
class Tfrmrole_tree;
enum class TRoleUserStep;

class Tfrmrole_user : public QDialog {
  Q_OBJECT

 public:
  enum TAction : int32_t { gaMove = 1, gaDelete = 2 };

  /// Users of RoleId (a role of CompanyId) go to NewRoleId (gaMove) or lose roles (gaDelete).
  Tfrmrole_user(Tfrmrole_tree& Page, const TOrgModel& Model, int32_t Action, int32_t RoleId, int32_t NewRoleId, int32_t CompanyId,
                std::vector<int32_t> Users, QWidget* AParent = nullptr);

  /// "确定(&O)".
  void btn_okClick();

  std::vector<int32_t> useridArr;
  int32_t gcompanyid;
  int32_t groleid;
  int32_t gaction;
  int32_t gNewroleid;

  QStackedWidget* pc_action;
  QWidget* ts_move;
  QWidget* ts_delete;
  QRadioButton* rb_cut;
  QRadioButton* rb_copy;
  QRadioButton* rb_delete;
  QRadioButton* rb_deleteall;
  QPlainTextEdit* mm_user;
  QLabel* lbl_progress;
  QPushButton* btn_ok;
  QPushButton* btn_cancel;

 private:
  void Stored(TRoleUserStep Step);
  void Failed(const std::string& Text);

  Tfrmrole_tree& FPage;
  TRoleUserCore* FCore;
};

}  // namespace corlane
