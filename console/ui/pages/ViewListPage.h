#pragma once
// Tfrmview "视图配置": the views of the login company, and the buttons that create, edit and
// delete them through the view editor (Tfrmviewinfo). Each list node owns a record of its
// view; nodes are kept apart by view id. Main thread.
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "console/ui/core/CommonType.h"
#include "console/ui/core/ViewHandle.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace corlane {

class TDataModule_GetID;
class TOrgModel;

class Tfrmview : public QWidget {
  Q_OBJECT

 public:
  Tfrmview(TOrgModel& Model, TDataModule_GetID* GetID, QWidget* AParent = nullptr);
  ~Tfrmview() override;

  QTreeWidget* tv_view;
  QPushButton* btn_add;
  QPushButton* btn_edit;
  QPushButton* btn_del;
  QPushButton* btn_preview;  // not shown
  QLabel* lbl_note;

  /// Asks for the list (the page's creation and each showing).
  void RefreshList();
  /// "新建视图(&N)", "编辑视图(&E)" (and a double click), "删除视图(&D)".
  void btn_addClick();
  void btn_editClick();
  void btn_delClick();

  /// The record of a list node, or nil.
  TDepartment* NodeRec(QTreeWidgetItem* Node) const;
  /// The node of a view, or nil.
  QTreeWidgetItem* ViewNode(int32_t ViewId) const;
  /// Whether a view other than the one named Except has Name (trimmed, any case).
  bool NameTaken(const std::string& Name, const std::string& Except) const;
  /// The editor stored a view: Mode 1 adds its node, 2 updates it.
  void ViewSaved(int32_t Mode, const TDepartment& Root, const std::string& Json);
  /// Editors opened so far (tests).
  int EditorRuns() const { return FEditorRuns; }

 private:
  void AddViews(const std::vector<TViewListItem>& Views);
  QTreeWidgetItem* AddNode(std::unique_ptr<TDepartment> Rec);
  void OpenEditor(int32_t Mode, TDepartment* Rec);
  void ShowIdsState();

  TOrgModel& FModel;
  TDataModule_GetID* FGetID;
  std::vector<std::unique_ptr<TDepartment>> FRecs;
  int FEditorRuns = 0;
};

}  // namespace corlane
