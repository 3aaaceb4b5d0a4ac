#pragma once
// TfrmMulitSelect "域选择": picks the head-office company of the multi-domain setting
// (HeadOfficeID, HeadOfficeName). Main thread.
#include <QDialog>
#include <cstdint>
#include <string>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace corlane {

class TOrgModel;

/// The head office chosen last (0 and empty: none).
extern int32_t HeadOfficeID;
extern std::string HeadOfficeName;

class TfrmMulitSelect : public QDialog {
 public:
  explicit TfrmMulitSelect(const TOrgModel& Model, QWidget* AParent = nullptr);

  QTreeWidget* tv_group;
  QPushButton* btn_ok;
  QPushButton* btn_close;
  QTreeWidgetItem* Gnode = nullptr;  // the node pressed last

  /// "确定": the pressed company becomes the head office.
  void btn_okClick();
};

}  // namespace corlane
