#pragma once
// Tfrmrole_tree "角色管理": the companies, the tree of a company's roles ("所有角色") and of the
// rights catalogue ("所有权限"), the members of the selected role, the rights of a role, the
// roles of a right; roles are renamed and deleted here. The page keeps what it loaded and
// applies the answers to it; its core partner (TRoleTreeCore) asks and reads them. Main thread.
#include <QEvent>
#include <QList>
#include <QWidget>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/SuperObjectEx.h"
#include "console/ui/core/CommonType.h"
#include "console/ui/core/RoleTreeCore.h"

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace corlane {

class TOrgModel;
class TSliceRunner;

class Tfrmrole_tree : public QWidget {
  Q_OBJECT

 public:
  explicit Tfrmrole_tree(TOrgModel& Model, QWidget* AParent = nullptr);
  ~Tfrmrole_tree() override;

  QToolBar* tb_role;
  QAction* act_roleadd;
  QAction* act_roledel;
  QAction* act_roleedit;
  QAction* act_useradd;
  QAction* act_userdel;
  QAction* act_userrole;
  QAction* act_roleprop;
  QTreeWidget* tv_company;
  QTreeWidget* tv_role;
  QTabWidget* pc_right;  // tabs hidden, switched by the code
  QWidget* ts_roleuser;
  QTreeWidget* lv_roleuser;
  QTabWidget* pc_role;
  QLabel* lbl_roleright;
  QTreeWidget* lv_roleright;
  QPushButton* btn_rightedit;
  QLineEdit* edt_rolename;
  QPlainTextEdit* mm_roledesc;
  QPushButton* btn_roleedit;
  QWidget* ts_allrole;
  QTreeWidget* lv_allrole;
  QWidget* ts_rightrole;
  QLabel* lbl_rightname;
  QLabel* lbl_rightdesc;
  QTreeWidget* lv_rightrole;
  QWidget* ts_allright;
  QTreeWidget* lv_allright;
  QProgressBar* gauge;

  QTreeWidgetItem* GlobalAllRoleNode;
  QTreeWidgetItem* GlobalAllGrightNode;
  QTreeWidgetItem* GlobalCurrSelectRoleNode = nullptr;
  int32_t localEid = 0;

  /// A company chosen: its roles are asked for.
  void CompanyClick(int32_t Eid);
  /// A left press on a node of the role and right tree (nil: empty space).
  void tv_roleMouseDown(QTreeWidgetItem* Node);
  /// The tree's click on the selected node.
  void tv_roleClick(QTreeWidgetItem* Node);
  /// Press and click, as a mouse click does.
  void ClickNode(QTreeWidgetItem* Node);
  /// "修改(&E)" on "角色信息修改".
  void btn_roleeditClick();
  /// "删除角色".
  void DeleteRole();
  /// "角色属性": the selected role's name and description.
  void RoleProperties();
  /// What the popup menu of a node offers (a role node, the all-roles root; else nothing).
  QList<QAction*> NodeMenuActions(QTreeWidgetItem* Node) const;
  /// "添加角色" and "修改角色": the role dialog.
  void AddRole();
  void EditRole();

  /// The rights of the catalogue, in tree order.
  std::vector<TRightRec*> CatalogueRights() const;
  /// The record of a right, or nil.
  TRightRec* RightRec(int32_t RightId) const;
  /// The role dialog stored a role and its rights (Create: a new role of CompanyId).
  void RoleStored(bool Create, int32_t RoleId, const std::string& Caption, const std::string& Desc, int32_t CompanyId,
                  const std::vector<std::pair<int32_t, std::string>>& Rights);

  /// The record behind a node, or nil.
  static TRightRec* NodeRec(QTreeWidgetItem* Node);
  /// The node of a role, or nil.
  QTreeWidgetItem* RoleNode(int32_t RoleId) const;
  /// The node of a right, or nil.
  QTreeWidgetItem* RightNode(int32_t RightId) const;
  /// Whether the members of a role node were loaded.
  static bool MembersLoaded(QTreeWidgetItem* Node);
  /// Every member record loaded or created, over all roles.
  const std::vector<std::unique_ptr<TRoleUser>>& RoleMemberList() const { return FRoleMemberList; }

  /// The role node selected, or nil when the selected node is no role.
  TRightRec* SelectedRole() const;
  /// The member record of UserId in RoleId (any tag), or nil.
  TRoleUser* Member(int32_t UserId, int32_t RoleId) const;
  /// The record of a stored member: tag 0, created (names from the user directory) when absent;
  /// listed when RoleId is the role shown.
  TRoleUser* KeepMember(int32_t UserId, int32_t RoleId);
  /// Members no longer stored: tag -1, and out of the list when RoleId is the role shown.
  void DropMembers(const std::vector<int32_t>& Users, int32_t RoleId);
  /// Every member record of Users, whatever the role, marked removed and unlisted.
  void DropMembersEverywhere(const std::vector<int32_t>& Users);
  /// The members of a role with tag 0, in list order.
  std::vector<TRoleUser*> Members(int32_t RoleId) const;
  /// The user ids of the member rows selected.
  std::vector<int32_t> SelectedMembers() const;
  /// The role whose members the list shows (0: none).
  int32_t ShownRole() const { return FShownRole; }

  /// The add-users action: the user picker for the selected role.
  void AddUsers();
  /// The delete-users action: the membership dialog for the selected members.
  void DeleteUsers();
  /// The selected members dropped on another role: the membership dialog in move mode.
  void MoveUsers(int32_t NewRoleId);
  /// Whether the role tree takes a drag event of Type from Source at At (viewport
  /// coordinates): a drag of members comes in anywhere, and moves or drops only onto another
  /// role.
  bool MemberDragAccepted(QEvent::Type Type, const QObject* Source, const QPoint& At) const;
  /// "为用户指定角色(&U)": the roles of the one member selected, then the role picker.
  void AssignRoles();
  /// The user page's role list box, refilled by the role picker (may stay nil).
  QListWidget* UserRoleBox = nullptr;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void CreateLayout();
  void OnMembers(int32_t RoleId, const std::optional<std::vector<int32_t>>& Users);
  void FillRoot(QTreeWidgetItem* Root, const std::vector<TRoleRow>& Rows, bool Rights);
  void OnRightsOfRole(int32_t RoleId, const std::vector<TRoleRight>& Rights);
  void OnRolesOfRight(int32_t RightId, const std::vector<int32_t>& RoleIds);
  void OnRenamed(bool Ok, int32_t RoleId, const std::string& Caption, const std::string& Desc);
  void OnDeleted(bool Ok, int32_t RoleId);
  void ShowMembers(int32_t RoleId);
  void ClearMembers();
  void AddMemberRow(TRoleUser* U);
  void UpdateMemberActions();
  QTreeWidgetItem* DropTarget(const QPoint& At) const;
  TRightRec* KeepRec(std::unordered_map<std::string, TRightRec*>& Hash, int32_t Id);

  TOrgModel& FModel;
  TRoleTreeCore* FCore;
  std::vector<std::unique_ptr<TRightRec>> RoleTreeItems;
  std::unordered_map<std::string, TRightRec*> RoleLst_Hash;  // role id → record
  std::unordered_map<std::string, TRightRec*> Role_Right;    // right id → record
  std::vector<std::unique_ptr<TRoleUser>> FRoleMemberList;
  std::unordered_map<std::string, TRoleUser*> RoleMemberHash;    // "<userid>_<roleid>"
  std::unordered_map<std::string, TRoleUser*> RoleUserNodeHash;  // the rows shown
  std::string org_rolename, org_roleDesc;
  int32_t FShownRole = 0;
  static constexpr size_t kFillStep = 1000;  // rows listed at once, and per slice
  TSliceRunner* FFill;                       // lists a large role in slices
  std::vector<TRoleUser*> FFillRows;         // the rows of that role, in order
};

}  // namespace corlane
