#pragma once
// Tfrmrole_box "添加角色" / "修改角色": a role's name, description and rights, stored with
// "setrole" and then, after it answered, "setrole_right"; limits confirmed in "权限(&P)" are
// written with "RoleRightLimit" once the role exists. The page changes only after the rights
// were stored. Main thread.
#include <QDialog>
#include <string>
#include <unordered_map>
#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace corlane {

class TRoleBoxCore;
class Tfrmrole_tree;

class Tfrmrole_box : public QDialog {
  Q_OBJECT

 public:
  /// Tag 1 creates a role of CompanyId; tag 2 edits RoleId (its rights are asked for).
  Tfrmrole_box(Tfrmrole_tree& Page, int32_t Tag, int32_t RoleId, int32_t CompanyId, QWidget* AParent = nullptr);

  /// Appends a right to the list (once per id).
  void AddRight(int32_t RightId, const std::string& Caption);
  /// The rights listed, in order.
  std::vector<int32_t> ListedRights() const;
  /// "权限(&P)": the rights-and-limits dialog.
  void btn_rightClick();
  /// "删除(&D)".
  void btn_delClick();
  /// "确定(&O)".
  void btn_okClick();

  QLineEdit* edt_name;
  QPlainTextEdit* mm_desc;
  QTreeWidget* lv_right;
  QPushButton* btn_right;
  QPushButton* btn_del;
  QPushButton* btn_ok;
  QPushButton* btn_cancel;
  int32_t gTag;
  int32_t localcurr_Companyid;
  std::string GLimitRight;

 private:
  void Stored(bool Create, int32_t RoleId, const std::string& Name, const std::string& Desc,
              const std::vector<std::pair<int32_t, std::string>>& Rights);

  Tfrmrole_tree& FPage;
  TRoleBoxCore* FCore;
};

}  // namespace corlane
