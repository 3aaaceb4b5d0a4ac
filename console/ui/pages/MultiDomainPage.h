#pragma once
// TfrmMultiDomainEx "多域管理": for each company, the companies its users see. The whole
// setting is one JSON array ("GetMuitiDomainEx", "MuitiDomainEx"): per company one view whose
// "vid" is the company id and whose "comps" are the visible companies. Main thread.
#include <QWidget>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/SuperObjectEx.h"
#include "console/ui/core/CommonType.h"

class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace corlane {

class TDataModule_GetID;
class TIMPacket;
class TOrgModel;
class TRequestQueue;

/// The page's request states.
enum TMultiDomainState : int32_t { mdInit = 0, mdSave = 1, mdLoad = 2 };

class TfrmMultiDomainEx : public QWidget {
  Q_OBJECT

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
  std::string MuiltViewJSON, MuiltViewJSONOld;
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
  const TJson& Setting() const { return FSetting; }
  /// Answers handled (tests).
  int Answers() const { return FAnswers; }

 private:
  void Send(int32_t State);
  void OnHttpOver(TIMPacket* Packet);
  void SetSetting(TJson Setting);
  void Rewrite();
  TJson* Entry(int32_t Vid);
  QTreeWidgetItem* AddNode(QTreeWidget* Tree, const TDepartment& Company);
  bool ViewIds();

  TOrgModel& FModel;
  TDataModule_GetID* FGetID;
  TRequestQueue* IMHttpTask;
  std::vector<std::unique_ptr<TDepartment>> FRecs;
  TJson FSetting;  // MuiltViewJSON parsed (null: empty)
  int FAnswers = 0;
};

}  // namespace corlane
