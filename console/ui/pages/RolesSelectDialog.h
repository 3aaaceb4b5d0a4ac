#pragma once
// Tfrmroles_select "角色选择": the complete role list of one user in one company, stored with
// "UpdateRoleUser". The left list holds the company's roles (CompanyRoleList), the right one
// the user's (UserRoleList). After the store the roles page's member records (when a page is
// given), the user page's role list box (when it shows this user) and UserRoleList follow.
// Main thread.
#include <QDialog>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QTreeWidget;

namespace corlane {

class TOrgModel;
class TRolesSelectCore;
class Tfrmrole_tree;

class Tfrmroles_select : public QDialog {
  Q_OBJECT

 public:
  /// Page and RoleBox may be nil (not open, not shown).
  Tfrmroles_select(TOrgModel& Model, int32_t CompanyId, int32_t UserId, int32_t Tag, Tfrmrole_tree* Page, QListWidget* RoleBox,
                   QWidget* AParent = nullptr);

  /// "添加(&A)": the selected roles of the left list not chosen yet.
  void btn_addClick();
  /// "删除(&D)": the selected roles of the right list.
  void btn_delClick();
  /// "确定(&O)".
  void btn_okClick();
  /// The role ids of the right list, in order.
  std::vector<int32_t> ChosenRoles() const;

  int32_t companyid;
  int32_t guserid;
  int32_t gtag;

  QTreeWidget* lv_org;
  QTreeWidget* lv_dest;
  QLabel* lbl_dest;
  QPushButton* btn_add;
  QPushButton* btn_del;
  QPushButton* btn_ok;
  QPushButton* btn_cancel;

 private:
  void UpdateCount();
  void Stored(const std::vector<int32_t>& Left, const std::vector<std::pair<int32_t, std::string>>& Held);

  TOrgModel& FModel;
  Tfrmrole_tree* FPage;
  QListWidget* FRoleBox;
  TRolesSelectCore* FCore;
};

}  // namespace corlane
