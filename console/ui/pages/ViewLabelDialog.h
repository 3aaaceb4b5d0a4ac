#pragma once
// TfrmView_adddept "创建标签节点名称": the name of a new label node of a view. Main thread.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace corlane {

class TfrmView_adddept : public QDialog {
 public:
  explicit TfrmView_adddept(QWidget* AParent = nullptr);

  QLineEdit* edt_name;
  QPushButton* btn_ok;
  QPushButton* btn_cancel;

  /// "确定(&O)": an empty name is refused.
  void btn_okClick();
};

}  // namespace corlane
