/*
 * Runs a step function repeatedly from a timer, giving control back to the event loop between
 * slices, and joins the worker thread of TOffThread.
 */
#include "console/ui/core/SliceRunner.h"

#include <QElapsedTimer>

namespace corlane {

TSliceRunner::TSliceRunner(QObject* AOwner) : QObject(AOwner) {
  FTimer.setSingleShot(false);
  FTimer.setInterval(0);
  connect(&FTimer, &QTimer::timeout, this, [this] { Slice(); });
}

void TSliceRunner::Run(TStep Step, std::function<void()> Done, int SliceMs) {
  FStep = std::move(Step);
  FDone = std::move(Done);
  FSliceMs = SliceMs;
  FTimer.start();
}

void TSliceRunner::Cancel() {
  FTimer.stop();
  FStep = nullptr;
  FDone = nullptr;
}

void TSliceRunner::Slice() {
  QElapsedTimer t;
  t.start();
  while (FStep) {
    if (!FStep()) {
      FTimer.stop();
      FStep = nullptr;
      // Done is taken out and the fields cleared before the call, so Done may itself call Run
      // without its new work being wiped.
      auto done = std::move(FDone);
      FDone = nullptr;
      if (done) done();
      return;
    }
    if (t.elapsed() >= FSliceMs) return;
  }
}

TOffThread::~TOffThread() { Join(); }

void TOffThread::Join() {
  if (FThread.joinable()) FThread.join();
}

}  // namespace corlane
