#pragma once
// TfrmMsgRecord "消息记录查询": the message records of one account, thirty to a page
// ("GetMsnRecCount", then "GetMsnRecrode" per page) with a pager and a detail strip for the
// chosen row. Times arrive in universal time and are shown in local time. Main thread.
#include <QWidget>
#include <cstdint>
#include <string>

#include "console/ui/core/MsgRecordCore.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace corlane {

class TfrmMsgRecord : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPageSize = 30;

  explicit TfrmMsgRecord(QWidget* AParent = nullptr);
  ~TfrmMsgRecord() override;

  QLineEdit* edt_mail;
  QPushButton* btn_search;
  QTreeWidget* Lv_MessageRecord;
  QPushButton* btn_first;
  QPushButton* btn_up;
  QPushButton* btn_down;
  QPushButton* btn_last;
  QComboBox* cmb_Page;
  QLabel* lbl_CurrentPage;
  QLabel* lbl_dt;
  QLabel* lbl_time;
  QLabel* lbl_sender;
  QLabel* lbl_receiver;
  QPlainTextEdit* mem_Msg;
  int32_t TotalPageCount = 0;

  /// "查找".
  void btn_searchClick();
  /// A pager button by its Tag: 0 first, 1 up, 2 down, 3 last.
  void PagerClick(int Tag);
  /// A row chosen: the detail strip shows it.
  void RowClick(QTreeWidgetItem* Item);

 private:
  void CreateLayout();
  void RequestPage(int32_t Page);
  void ShowPage(int32_t Page);
  void OnCount(int32_t Records);
  void OnPage(const std::optional<std::vector<TMsgRecordRow>>& Rows);

  TMsgRecordCore* FCore;
};

}  // namespace corlane
