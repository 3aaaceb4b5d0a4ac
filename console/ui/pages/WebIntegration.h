#pragma once
// TfrmWebIntegration: the portal entries IM clients show ("系统集成" web links and "消息门户"
// entries named by a message id), each with its 32×32 icon from the picture folder; missing
// icons are fetched one after another. Entries are deleted here and added or edited in
// TfrmWebIntegrationInfo. Requests and answers in TWebIntegrationCore. Main thread.
#include <QIcon>
#include <QWidget>
#include <string>
#include <vector>

#include "console/ui/core/WebIntegrationCore.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace corlane {

/// Columns of lv_WebIntegration: the shown ones, then display index, guid and picture name.
enum TWebColumn : int { wcName, wcContent, wcType, wcSort, wcDisplay, wcGuid, wcPicName, wcCount };

class TfrmWebIntegration : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmWebIntegration(QWidget* AParent = nullptr);
  ~TfrmWebIntegration() override;

  QTreeWidget* lv_WebIntegration;
  QPushButton* btn_add;
  QPushButton* btn_edit;
  QPushButton* btn_delete;
  /// The icons: the default first.
  std::vector<QIcon> ImageList_Integrate;

  /// The index of the picture file's image once appended; 0 when it is missing, unreadable or
  /// the default icon.
  int AddPicToLst(const std::string& AFileName);
  /// Appends a row with image Image; returns it.
  QTreeWidgetItem* AddRow(const TWebEntry& Entry, int Image);
  /// Rewrites Row.
  void SetRow(QTreeWidgetItem* Row, const TWebEntry& Entry, int Image);
  /// The row's entry.
  static TWebEntry RowEntry(const QTreeWidgetItem* Row);
  /// The row's image index.
  static int RowImage(const QTreeWidgetItem* Row);
  /// The type text of a tag ("系统集成", "消息门户"; other tags: the number).
  static std::string TypeText(int32_t Tag);
  /// Whether Row is the built-in system-message entry.
  static bool IsSystemEntry(const QTreeWidgetItem* Row);

  /// "添加(&A)", "编辑(&E)" (also a double click), "删除(&D)".
  void btn_addClick();
  void btn_editClick();
  void btn_deleteClick();

 private:
  void CreateLayout();
  void OnPictured(const std::string& Guid, const std::string& PicFile);
  void OnDeleted(const std::string& Guid);
  void SelectFirst();

  TWebIntegrationCore* FCore;
};

}  // namespace corlane
