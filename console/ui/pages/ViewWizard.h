#pragma once
// Tfrmviewinfo "配置视图向导": the view editor in three steps: the view's name, description and
// default right ("视图名称"); the organisation dragged into the view tree, with label nodes
// ("视图添加"); personal rights of the view's users ("视图权限"), with a preview. Mode 1
// makes a view, mode 2 edits the list page's view. The editor owns the records of its trees'
// view nodes (the organisation's records are never marked), its members' loaded marks and a
// copy of the view's personal rights. Main thread.
#include <QDialog>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/ui/core/CommonObj.h"
#include "console/ui/core/ViewEdit.h"
#include "console/ui/core/ViewRight.h"
#include "console/ui/core/ViewSave.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace corlane {

class TDataModule_GetID;
class TViewDropTree;
class Tfrmview;

class Tfrmviewinfo : public QDialog {
  Q_OBJECT

 public:
  /// Mode 1 new, 2 edit of Rec (its viewjson holds the view's detail).
  Tfrmviewinfo(TOrgModel& Model, TDataModule_GetID* GetID, Tfrmview& List, int32_t Mode, TDepartment* Rec,
               QWidget* AParent = nullptr);
  ~Tfrmviewinfo() override;

  QTabWidget* pc_view;
  QWidget* ts_name;
  QWidget* ts_add;
  QWidget* ts_right;
  QWidget* ts_preview;
  // Step 1.
  QLineEdit* edt_viewname;
  QPlainTextEdit* view_descs;
  QCheckBox* cb_hide;
  QCheckBox* cb_disable;
  QRadioButton* rb_level0;
  QRadioButton* rb_levelx;
  QComboBox* cb_level;
  QPushButton* btn_next1;
  // Step 2.
  QTreeWidget* tv_group;
  TViewDropTree* tv_viewtree;
  QPushButton* btn_prev2;
  QPushButton* btn_next2;
  // Step 3.
  QTreeWidget* tv_right;
  QGroupBox* gb_user;
  QRadioButton* rb_default;
  QRadioButton* rb_custom;
  QCheckBox* cb_uhide;
  QCheckBox* cb_udisable;
  QRadioButton* rb_ulevel0;
  QRadioButton* rb_ulevelx;
  QComboBox* cb_ulevel;
  QCheckBox* cb_comphide;
  QPushButton* btn_preview;
  QPushButton* btn_prev3;
  QPushButton* btn_finish;
  // Preview.
  QTreeWidget* tv_preview;
  QPushButton* btn_back;

  int32_t g_tag;
  std::string org_viewname;
  int32_t gviewId = 0;
  int32_t gviewright = 0;

  /// The steps' buttons.
  void Next1();
  void Prev2();
  void Next2();
  void Prev3();
  void Preview();
  void Back();
  void Finish();
  /// Any "取消(C)": asks, then closes.
  void Cancel();

  /// A left click on a node of tv_group, tv_viewtree or tv_right.
  void ClickNode(QTreeWidget* Tree, QTreeWidgetItem* Node);
  /// Adds an organisation node to the view tree (Target: a view node).
  bool AddFromOrg(QTreeWidgetItem* Source, QTreeWidgetItem* Target, TMoveKind How);
  /// Moves a node of the view tree.
  bool MoveInView(QTreeWidgetItem* Source, QTreeWidgetItem* Target, TMoveKind How);
  /// A label node beside (or, Child, last below) the selected view node; nil when none made.
  QTreeWidgetItem* AddLabel(bool Child, const std::string& Name);
  /// "删除部门节点"/"删除标签节点": asks, then removes Node and its subtree.
  void DeleteNode(QTreeWidgetItem* Node);
  /// A drop on the view tree (menu when the drop leaves a choice).
  void DropOnView(QTreeWidgetItem* Source, QTreeWidget* From, QTreeWidgetItem* Target);

  /// The nodes of a tree, in order, as the save sends them.
  std::vector<TViewSaveNode> SaveNodes(QTreeWidget* Tree) const;
  /// The view's personal rights as the editor holds them.
  const TViewRightHash& Rights() const { return FRights; }
  /// Sets a user's personal right in this view (0: none).
  void SetRight(int32_t UserId, int32_t Right);

  static int32_t Image(const QTreeWidgetItem* Node);
  static TDepartment* DeptOf(const QTreeWidgetItem* Node);
  static TEmployee* EmpOf(const QTreeWidgetItem* Node);
  /// The first node of Tree (depth first) for which Pred holds, or nil.
  static QTreeWidgetItem* FindNode(QTreeWidget* Tree, const std::function<bool(QTreeWidgetItem*)>& Pred);
  /// Members' loads under way.
  size_t PendingLoads() const;

 private:
  void CreateLayout();
  QWidget* Step1();
  QWidget* Step2();
  QWidget* Step3();
  QWidget* PreviewPage();
  void BuildOrgTree();
  void AddOrgDepartment(QTreeWidgetItem* Parent, TDepartment* D);
  void RebuildViewTree();
  void LoadDetail(QTreeWidgetItem* Root);
  void CopyOrgSubtree(QTreeWidgetItem* To, int32_t Eid, const std::string& Bm);
  QTreeWidgetItem* NewItem(const std::string& Caption, int32_t Image, int32_t Ref);
  void LoadMembers(int32_t TreeTag, QTreeWidgetItem* Node);
  void OnMembers(const TViewMemberLoad::TAnswer& Answer);
  /// A node as the editor's rules see it (nil: an empty node).
  static TViewEditNode EditNode(const QTreeWidgetItem* Node);
  /// The place onto Target as How says.
  static TViewPlace PlaceOf(QTreeWidgetItem* Target, TMoveKind How);
  /// Shows a refusal's message; whether the rule allowed.
  static bool Allowed(const TViewCheck& Check);
  int32_t TreeTag(QTreeWidget* Tree) const;
  QTreeWidget* TreeOfTag(int32_t Tag) const;
  void ShowUserRight(QTreeWidgetItem* Node);
  void ApplyUserControls();
  void EnableUserControls(bool On);
  TViewRight DefaultRightOfStep1() const;

  TOrgModel& FModel;
  TDataModule_GetID* FGetID;
  Tfrmview& FList;
  TDepartment* viewdept;  // the list record of the view being edited
  TViewMemberLoad* FLoad;
  std::vector<std::unique_ptr<TDepartment>> FNodes;  // the view's node records
  std::vector<std::unique_ptr<TEmployee>> FUsers;    // users and members
  std::unique_ptr<TDepartment> FRoot;
  TViewRightHash FRights;
  std::unordered_map<std::string, QTreeWidgetItem*> FOrgIndex;  // the organisation tree's companies and departments
  QTreeWidgetItem* FRightUser = nullptr;                        // the user node whose right is shown
  bool FShowing = false;                                        // putting stored values into the controls
};

}  // namespace corlane
