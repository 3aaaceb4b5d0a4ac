#pragma once
// TfrmNewPage "启动页面设置": per company, the page IM clients pop up after they log in (whether
// it pops up, its URL, the window's title and size), read and saved with "NewPage" on a queue
// of its own. The company combo is keyed by company id, so two companies of one name keep
// their own pages. Main thread.
#include <QWidget>
#include <cstdint>

#include "console/ui/core/NewPageCore.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace corlane {

class TOrgModel;

class TfrmNewPage : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmNewPage(TOrgModel& Model, QWidget* AParent = nullptr);
  ~TfrmNewPage() override;

  QComboBox* cmb_Company;  // names; each item's data is its company id
  QCheckBox* CheckBox1;
  QLineEdit* edt_title;
  QPlainTextEdit* mem_URL;
  QLineEdit* edt_Width;
  QLineEdit* Edt_Height;
  QPushButton* btn_Save;

  /// A company chosen in the combo: the fields reset, its setting read.
  void cmb_CompanyCloseUp();
  /// "保存".
  void btn_SaveClick();
  /// The company id of the combo's selection, 0 when none.
  int32_t SelectedCompany() const;

 private:
  void CreateLayout();
  void ResetFields();
  void ReadPage(int32_t CompanyId);
  void ShowPage(const TNewPage& Page);

  TNewPageCore* FCore;
};

}  // namespace corlane
