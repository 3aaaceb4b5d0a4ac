#pragma once
// TfrmSysMSgBroadCast: a system message to every company, with previews in the slide-in
// window; the round and its closing text are TSysMsgBroadCastCore's, shown in a pop-up.
// Main thread.
#include <QWidget>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "console/ui/core/SysMsgBroadCastCore.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace corlane {

class TOrgModel;

class TfrmSysMSgBroadCast : public QWidget {
  Q_OBJECT

  TSysMsgBroadCastCore* FCore;  // first: LocalCompany refers to it

 public:
  explicit TfrmSysMSgBroadCast(TOrgModel& Model, QWidget* AParent = nullptr);
  ~TfrmSysMSgBroadCast() override;

  QLineEdit* edt_title;
  QPlainTextEdit* mem_demo;
  QPushButton* btn_view1;
  QPlainTextEdit* Memo1;
  QPushButton* Button1;
  QLineEdit* edt_Timer;
  QPlainTextEdit* mem_URL;
  QPushButton* btn_view2;
  QPushButton* btn_Send;
  QLabel* lbl_note;

  /// Company ids still to send to, with their names; the last goes first.
  const TBroadcastCompanies& LocalCompany;

  /// A preview of Sample (a sample memo, or nil for the content: "查看效果").
  void Preview(QPlainTextEdit* Sample);
  /// "发送系统消息".
  void btn_SendClick();
  /// A round is under way.
  bool Sending() const { return FCore->Sending(); }
  /// The pop-up's time-out: edt_Timer seconds × 1000 (5 s when not a number).
  int TimeOut() const;

 private:
  void CreateLayout();
  void Finish(const std::string& Text);
};

}  // namespace corlane
