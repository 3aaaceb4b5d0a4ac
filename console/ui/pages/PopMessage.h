#pragma once
// TFrmPopMessage "消息提醒": the slide-in message window with a title, an HTML text whose
// http:// links open in the browser, and a close button. Main thread.
#include <string>

#include "console/ui/pages/FadeForm.h"

class QLabel;
class QToolButton;

namespace corlane {

class TFrmPopMessage : public TFadeForm {
  Q_OBJECT

 public:
  TFrmPopMessage();

  QLabel* lbTitle;
  QLabel* htmlLable;
  QToolButton* btn_close;

  /// A click on an anchor: an http:// target opens in the browser.
  void AnchorClick(const QString& Target);
};

/// Shows Content (trimmed, CR LF pairs removed) under Title in a new pop-up for TimeOut ms.
/// Does nothing off the main thread. Returns the window, or nil.
TFrmPopMessage* ShowPopMessage(const std::string& Content, const std::string& Title, int TimeOut);

}  // namespace corlane
