/*
 * Slides a small window up from the bottom edge of the work area, holds it and slides it down
 * again. FadeShow starts the first timer, and each phase starts the next; both slides share
 * InTimer, which counts up on the way in and down on the way out.
 */
#include "console/ui/pages/FadeForm.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <algorithm>

namespace corlane {

namespace {
constexpr int kFadeTick = 15;  // ms

QTimer* NewTimer(QObject* Owner, int Interval) {
  auto* t = new QTimer(Owner);
  t->setInterval(Interval);
  return t;
}
}  // namespace

TFadeForm::TFadeForm(int Width, int Height)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      FadeInTimer(NewTimer(this, kFadeTick)),
      FadeOutTimer(NewTimer(this, kFadeTick)),
      StayTimer(NewTimer(this, 0)),
      FSize(Width, Height) {
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_ShowWithoutActivating);
  StayTimer->setSingleShot(true);
  StayTimer->setTimerType(Qt::PreciseTimer);
  resize(FSize);
  connect(FadeInTimer, &QTimer::timeout, this, [this] { FadeInTick(); });
  connect(FadeOutTimer, &QTimer::timeout, this, [this] { FadeOutTick(); });
  connect(StayTimer, &QTimer::timeout, this, [this] {
    StayTimer->stop();
    FadeOutTimer->start();
  });
}

QRect TFadeForm::WorkArea() const {
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  return s ? s->availableGeometry() : QRect(0, 0, 800, 600);
}

int TFadeForm::WorkBottom() const {
  const QRect a = WorkArea();
  // QRect::bottom() would be one less than this sum.
  return a.y() + a.height();
}

void TFadeForm::FadeShow(int iAutoCloseTimeOut) {
  AutoCloseTimeOut = iAutoCloseTimeOut;
  const QRect a = WorkArea();
  // Shown at size 0 just below the work area's bottom edge, then given back its size.
  setGeometry(a.x() + a.width() - FSize.width() - 4, WorkBottom() - 1, 0, 0);
  show();
  setGeometry(x(), WorkBottom() - 1, FSize.width(), FSize.height());
  FadeInTimer->start();
}

void TFadeForm::FadeInTick() {
  ++InTimer;
  // Integer division makes the slide speed up: ticks 1 to 3 move 1 pixel, tick 4 moves 2 and tick
  // 11 moves 4.
  InValue = InTimer * 3 / 11 + 1;
  const int bottom = WorkBottom();
  // The max stops the last step exactly at the edge.
  if (y() + height() > bottom) move(x(), std::max(y() - InValue, bottom - height()));
  if (y() + height() <= bottom) {
    FadeInTimer->stop();
    if (AutoCloseTimeOut > 0) StayTimer->start(AutoCloseTimeOut);
  }
}

void TFadeForm::FadeOutTick() {
  // Counting down slows the window as it leaves. At 0 the step is still 1 pixel, so the slide
  // reaches its end.
  if (InTimer > 0) --InTimer;
  InValue = InTimer * 3 / 11 + 1;
  move(x(), y() + InValue);
  if (y() >= WorkBottom() - 2) {
    FadeOutTimer->stop();
    close();
  }
}

}  // namespace corlane
