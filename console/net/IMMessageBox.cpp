/*
 * Wraps a TNetMessageBox as a QObject, so that a box can be owned by a Qt parent, and keeps lists
 * of such boxes in TIMTasks. Messages pass from the inner box to OnMessage, while Wait, Reset and
 * ID go straight to the inner box.
 */
#include "console/net/IMMessageBox.h"

#include <algorithm>

#include "console/net/NetMessage.h"
#include "console/net/NetMessageBox.h"
#include "console/net/NetMessageEngine.h"
#include "console/net/NetWorkEngine.h"
#include "console/net/NetWorkStartup.h"
#include "log/SysLog.h"

namespace corlane {

namespace {
// Raises an error when no engine is running, so a box made without an explicit engine fails at
// construction and not at its first wait.
TNetMessageEngine& RunningMessageEngine() {
  TNetWorkEngine* e = NetWorkEngine();
  if (!e) RaiseError("TIMMessageBox: the network engine is not running");
  return e->MessageEngine();
}
}  // namespace

TIMMessageBox::TIMMessageBox(QObject* AOwner) : TIMMessageBox(RunningMessageEngine(), AOwner) {}

TIMMessageBox::TIMMessageBox(TNetMessageEngine& AEngine, QObject* AOwner)
    : QObject(AOwner), FMessageBox(std::make_unique<TNetMessageBox>(AEngine)) {
  FMessageBox->OnMessage = [this](TNetMessageBox*, int WMNetMessage, TNetMessage* MessageData) {
    // The handler may free this box: a copy of it runs.
    TOmIMMessageBoxMessage handler = OnMessage;
    // The handler takes over MessageData and must dispose of it; with no handler set it is
    // disposed of here, or it would leak.
    if (handler)
      handler(this, WMNetMessage, MessageData);
    else
      TNetMessage::Dispose(MessageData);
  };
}

TIMMessageBox::~TIMMessageBox() = default;

void TIMMessageBox::Reset() { FMessageBox->Rest(); }

void TIMMessageBox::Wait(int32_t TimeOut) { FMessageBox->Wait(TimeOut); }

const std::string& TIMMessageBox::ID() const { return FMessageBox->ID(); }

bool TIMMessageBox::Waiting() const { return FMessageBox->Waiting(); }

void TIMTasks::RemoveTask(QObject* Task) {
  // Task is only compared by address. One that is not in the list is ignored.
  auto it = std::find_if(FTasks.begin(), FTasks.end(), [Task](const auto& t) { return t.get() == Task; });
  if (it != FTasks.end()) FTasks.erase(it);
}

}  // namespace corlane
