#pragma once
// TfrmSysMSgBroadCast: a system message to every company ("SysMsgBroadCast", one company at a
// time, from the last of the list to the first), with previews in the slide-in window. The
// closing pop-up names each company whose answer was not "成功!" (no answer: "无应答").
// Main thread.
#include <QWidget>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace corlane {

class TIMPacket;
class TOrgModel;
class TRequestQueue;

class TfrmSysMSgBroadCast : public QWidget {
  Q_OBJECT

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
  std::vector<std::pair<int32_t, std::string>> LocalCompany;

  /// A preview of Sample (a sample memo, or nil for the content: "查看效果").
  void Preview(QPlainTextEdit* Sample);
  /// "发送系统消息".
  void btn_SendClick();
  /// A round is under way.
  bool Sending() const { return FSending; }
  /// The pop-up's time-out: edt_Timer seconds × 1000 (5 s when not a number).
  int TimeOut() const;

 private:
  void CreateLayout();
  void SendNext();
  void OnAnswer(TIMPacket* Packet, TIMPacket* Request);
  void Finish();

  TOrgModel& FModel;
  TRequestQueue* IMHttpTask;
  bool FSending = false;
  std::string FCurrent;                                      // the name of the company sent to
  std::string FLastState;                                    // the last answer's state
  std::vector<std::pair<std::string, std::string>> FFailed;  // (company, state)
};

}  // namespace corlane
