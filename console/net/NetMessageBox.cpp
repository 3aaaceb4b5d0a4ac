/*
 * Ties a mailbox's lifetime to the registry of its engine: construction registers it, destruction
 * or Close removes it, and only a registered box can receive messages.
 */
#include "console/net/NetMessageBox.h"

#include <cstdlib>

#include "base/Identifiers.h"
#include "console/net/NetMessageEngine.h"

namespace corlane {

TNetMessageBox::TNetMessageBox(TNetMessageEngine& AEngine, const std::string& BoxID)
    : FEngine(AEngine), FID(BoxID.empty() ? NewGuidString() : BoxID) {
  FEngine.Register(this);
}

TNetMessageBox::~TNetMessageBox() {
  try {
    FEngine.Unregister(this);
  } catch (...) {
    // Off the main thread the registry would keep a dangling box.
    std::abort();
  }
}

void TNetMessageBox::Close() { FEngine.Unregister(this); }

void TNetMessageBox::Rest() {
  // Must come before the id changes, because the registry erases its entries by the current FID.
  FEngine.Unregister(this);
  FID = NewGuidString();
  FWaiting = false;
  FWaitTimeOut = -1;
  FEngine.Register(this);
}

void TNetMessageBox::Wait(int32_t TimeOut) {
  FEngine.CheckMainThread();
  if (FWaiting) return;
  FWaiting = true;
  FWaitStartTick = GetTickMs();
  FWaitTimeOut = TimeOut;
}

}  // namespace corlane
