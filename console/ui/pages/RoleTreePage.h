#pragma once
// Tfrmrole_tree "角色管理": the companies, the tree of a company's roles ("所有角色") and of the
// rights catalogue ("所有权限"), the members of the selected role, the rights of a role, the
// roles of a right; roles are renamed and deleted here. The page keeps what it loaded and
// applies the answers to it. Requests go on two queues of its own: IMHttpTask_ID (lists and
// changes) and IMHttpTask_Stream (member streams). Main thread.
#include <QWidget>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/ui/core/CommonType.h"

class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class TIMPacket;
class TOrgModel;
class TRequestQueue;

/// The page's request states ("CurrProcessState").
enum TRoleTreeState : int32_t {
  rtGetRight = 0,
  rtGetRole = 1,
  rtSetRole = 2,
  rtMembers = 3,
  rtRightsOfRole = 4,
  rtRolesOfRight = 5,
};

/// Node kinds of the role and right tree (TRightRec.tag).
enum TRoleNodeKind : int32_t { rnAllRoles = -1, rnAllRights = -2, rnRole = -3, rnRight = -4 };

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

 private:
  void CreateLayout();
  void Send(TRequestQueue* Queue, TIMPacket* Packet);
  void OnIdAnswer(TIMPacket* Packet, TIMPacket* Request);
  void OnMembers(TIMPacket* Packet, TIMPacket* Request);
  void FillRoot(QTreeWidgetItem* Root, const std::string& Body, bool Rights);
  void OnRightsOfRole(TIMPacket* Packet, TIMPacket* Request);
  void OnRolesOfRight(TIMPacket* Packet, TIMPacket* Request);
  void OnSetRole(TIMPacket* Packet, TIMPacket* Request);
  void ShowMembers(int32_t RoleId);
  void AddMemberRow(TRoleUser* U);
  TRightRec* KeepRec(std::unordered_map<std::string, TRightRec*>& Hash, int32_t Id);

  TOrgModel& FModel;
  TRequestQueue* IMHttpTask_ID;
  TRequestQueue* IMHttpTask_Stream;
  std::vector<std::unique_ptr<TRightRec>> RoleTreeItems;
  std::unordered_map<std::string, TRightRec*> RoleLst_Hash;  // role id → record
  std::unordered_map<std::string, TRightRec*> Role_Right;    // right id → record
  std::vector<std::unique_ptr<TRoleUser>> FRoleMemberList;
  std::unordered_map<std::string, TRoleUser*> RoleMemberHash;    // "<userid>_<roleid>"
  std::unordered_map<std::string, TRoleUser*> RoleUserNodeHash;  // the rows shown
  std::string org_rolename, org_roleDesc;
};
