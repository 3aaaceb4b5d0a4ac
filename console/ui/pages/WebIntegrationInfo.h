#pragma once
// TfrmWebIntegrationInfo "系统配置": adds or edits one portal entry of TfrmWebIntegration; the
// checks, the request and its answer are TWebIntegrationInfoCore's. After an add the editor
// stays open for the next entry; after an edit it closes. Main thread.
#include <QDialog>
#include <string>

#include "console/ui/core/WebIntegrationInfoCore.h"
#include "console/ui/pages/WebIntegration.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace corlane {

class TfrmWebIntegrationInfo : public QDialog {
  Q_OBJECT

 public:
  enum TDataOperate { doNone, doAdd, doEdit, doDelete };

  explicit TfrmWebIntegrationInfo(TfrmWebIntegration& List, QWidget* AParent = nullptr);
  ~TfrmWebIntegrationInfo() override;

  std::string guid, scaption, url, picname;
  int32_t display = 0;
  TDataOperate actiontag = doNone;
  int32_t gstyleid = 0, gsortnumber = 0, gMessageStyleID = 0;

  QGroupBox* grp_Type;
  QRadioButton* rb_SysIntegrate;
  QRadioButton* rb_MessagePort;
  QLineEdit* edt_Name;
  QLineEdit* edt_MessageID;
  QLineEdit* edt_SortNumber;
  QComboBox* cmb_display;
  QPlainTextEdit* mem_url;
  QLineEdit* edt_img;
  QPushButton* btn_img;
  QLabel* Image;
  QPushButton* btn_OK;
  QPushButton* btn_Cancel;

  /// The fields and controls from a row (edit).
  void Fill(const TWebEntry& Entry);
  /// An icon file chosen ("选择图片..." without its file dialog): path and preview.
  void ChoosePicture(const std::string& Path);
  /// "确定(&O)".
  void btn_OKClick();

 private:
  void CreateLayout();
  void TypeChanged(int Tag);
  void Changed();
  void Refuse(const TWebCheck& Check);
  void OnSaved(const std::string& AnswerGuid, const std::string& NewPic);
  void ResetForNext();

  TfrmWebIntegration& FList;
  TWebIntegrationInfoCore* FCore;
  bool FPicChosen = false;  // an icon file was chosen in this editor
};

}  // namespace corlane
