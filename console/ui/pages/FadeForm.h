#pragma once
// TFadeForm: a frameless stay-on-top tool window that slides in above the bottom right corner
// of the screen's available geometry, stays for its time-out and slides out again, then
// closes and frees itself. Moved by timers of the main thread. Main thread.
#include <QWidget>

class QTimer;

namespace corlane {

class TFadeForm : public QWidget {
  Q_OBJECT

 public:
  /// Client size Width × Height; no owner (freed when closed).
  TFadeForm(int Width, int Height);

  int AutoCloseTimeOut = 0;
  int InTimer = 0;
  int InValue = 0;
  QTimer* FadeInTimer;
  QTimer* FadeOutTimer;
  QTimer* StayTimer;

  /// Slides in; after iAutoCloseTimeOut ms (> 0) slides out and closes; ≤ 0: stays until closed.
  void FadeShow(int iAutoCloseTimeOut);
  /// The area it slides in: the available geometry of its screen.
  QRect WorkArea() const;

 private:
  void FadeInTick();
  void FadeOutTick();
  int WorkBottom() const;
  QSize FSize;
};

}  // namespace corlane
