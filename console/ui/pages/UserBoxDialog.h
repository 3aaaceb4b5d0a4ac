#pragma once
// Tfrmuser_box "选择用户": the complete member list of one role. Users are found by name
// ("人员查找"), in the company's department tree ("组织结构") or among all users of the company
// ("全部人员"); loading and storing are TUserBoxCore's. The page's records follow each stream
// stored. The dialog closes when every stream was stored, else it says so and stays open,
// ready to send what is left. Unchoosing changes nothing until confirmed. Main thread.
#include <QDialog>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "console/ui/core/UserBoxCore.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;
class QTreeView;
class QTreeWidgetItem;

namespace corlane {

class TOrgModel;
class Tfrmrole_tree;
class TUserRowsModel;

class Tfrmuser_box : public QDialog {
  Q_OBJECT

 public:
  /// Records per stream.
  static constexpr size_t kStreamRecords = kUserBoxStreamRecords;

  /// The picker for the members of RoleId, a role of CompanyId; the chosen list starts with
  /// the page's members of that role.
  Tfrmuser_box(Tfrmrole_tree& Page, TOrgModel& Model, int32_t RoleId, int32_t CompanyId, QWidget* AParent = nullptr);
  ~Tfrmuser_box() override;

  QTabWidget* pc_user;
  QWidget* ts_search;
  QLineEdit* edt_search;
  QRadioButton* rb_username;
  QRadioButton* rb_realname;
  QPushButton* btn_search;
  QTreeWidget* lv_search;
  QWidget* ts_org;
  QTreeWidget* tv_dept;
  QWidget* ts_all;
  QTreeView* lv_all;
  TUserRowsModel* lv_allModel;
  QTreeWidget* lv_dest;
  QLabel* lbl_count;
  QLabel* lbl_progress;
  QPushButton* btn_add;
  QPushButton* btn_del;
  QPushButton* btn_ok;
  QPushButton* btn_cancel;

  QTreeWidgetItem* gvirtualsournode = nullptr;
  int32_t groleid;
  int32_t gcompanyid;
  int32_t userindex = 0;

  /// "人员查找": the users of the company whose login or full name is the trimmed text.
  void Search();
  /// A left press on a node of the department tree: a department's users are loaded.
  void DeptNodePressed(QTreeWidgetItem* Node);
  /// "全部人员": every user of the company.
  void ShowAllUsers();
  /// "添加(&A)>>": the users selected on the page shown.
  void btn_addClick();
  /// "<<删除(&D)": the chosen users selected.
  void btn_delClick();
  /// "确定(&O)".
  void btn_okClick();

  /// The chosen users, in list order.
  std::vector<int32_t> ChosenUsers() const;
  /// The node of a department of the tree, or nil.
  QTreeWidgetItem* DeptNode(const std::string& Bm) const;
  /// Streams still to be stored.
  size_t StreamsLeft() const { return FCore->StreamsLeft(); }

 private:
  void CreateLayout();
  void BuildDeptTree();
  void AddUserNodes(QTreeWidgetItem* DeptNode, const std::vector<int32_t>& Users);
  void Choose(const std::vector<int32_t>& Users);
  void ChooseFrom(QTreeWidget* List);
  void UpdateCount();
  void OnStored(const TUserBoxStep& Step);
  void OnRefused(const std::string& Text);

  Tfrmrole_tree& FPage;
  TOrgModel& FModel;
  TUserBoxCore* FCore = nullptr;
  std::unordered_set<int32_t> PickedUserHash;                // the chosen users
  std::unordered_map<std::string, QTreeWidgetItem*> FDepts;  // department id → node
  std::unordered_map<int32_t, QTreeWidgetItem*> FFound;      // search results by user id
};

}  // namespace corlane
