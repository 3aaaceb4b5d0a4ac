#pragma once
// TfrmMultiDomainEx "多域管理": for each company, the companies its users see; the setting, its
// requests and answers are TMultiDomainCore's. Main thread.
#include <QWidget>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/ui/core/CommonType.h"
#include "console/ui/core/MultiDomainCore.h"

class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace corlane {

class TDataModule_GetID;
class TOrgModel;

class TfrmMultiDomainEx : public QWidget {
  Q_OBJECT

  TMultiDomainCore* FCore;  // first: the setting's texts below refer to it

 public:
  TfrmMultiDomainEx(TOrgModel& Model, TDataModule_GetID* GetID, QWidget* AParent = nullptr);
  ~TfrmMultiDomainEx() override;

  QLineEdit* edt_Node;
  QPushButton* btn_MultDomSet;
  QPushButton* Button1;
  QTreeWidget* tv_group;
  QTreeWidget* tv_view;
  QTreeWidget* vt_select;
  QPushButton* Button2;
  QPushButton* Button3;
  QPushButton* Button8;
  QProgressBar* pb;

  std::unordered_map<std::string, TDepartment*> CompanyHash;  // company id → record
  /// The setting as text (empty: none loaded) and as last loaded or initialised.
  const std::string& MuiltViewJSON;
  const std::string& MuiltViewJSONOld;
  QTreeWidgetItem* SelectNode = nullptr;
  QTreeWidgetItem* ViewNode = nullptr;
  int32_t CurrentViewID = 0;

  /// Asks for the setting.
  void Load();
  /// "设置": the head-office picker.
  void btn_MultDomSetClick();
  /// A press on a company of tv_group: its view is shown.
  void ShowView(QTreeWidgetItem* Node);
  /// "<<": SelectNode joins the shown view.
  void AddCompany();
  /// ">>": ViewNode leaves the shown view.
  void RemoveCompany();
  /// "多域初始化".
  void Button1Click();
  /// "确定(&O)".
  void Button8Click();

  /// The company id of a node of any of the three trees.
  static int32_t NodeCompany(const QTreeWidgetItem* Node);
  /// The setting as the page holds it.
  const TJson& Setting() const { return FCore->Setting(); }
  /// Answers handled (tests).
  int Answers() const { return FCore->Answers(); }

 private:
  QTreeWidgetItem* AddNode(QTreeWidget* Tree, const TDepartment& Company);

  TOrgModel& FModel;
  std::vector<std::unique_ptr<TDepartment>> FRecs;
};

}  // namespace corlane
