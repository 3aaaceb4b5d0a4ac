#pragma once
// TMainCore: what the console's main window owns besides its widgets: the model, the
// window's request queue (with its state dispatcher, shared by the organisation page), the
// data-refresh sender, the re-login's course when the server no longer knows the session,
// and the end of the program's session. Owned by the main window. Main thread.
#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "console/ui/core/OrgModel.h"
#include "console/ui/core/RequestQueue.h"

namespace corlane {

class TPushDataSender;

/// What this login may use of the multi-domain setting.
struct TLoginScope {
  bool MultiDomain = false;
  std::string Refusal;  // why it is not offered (empty when it is)
};
TLoginScope LoginScope(bool MultiDomainManager);

/// The status text of a refresh request written (or not).
std::string RefreshText(bool Written);
/// The power levels a user may get ("-99" to "99"), and the one preset.
std::vector<std::string> PowerLevels();
constexpr const char* kDefaultPowerLevel = "0";

class TMainCore : public QObject {
  Q_OBJECT

 public:
  /// Refreshed: the status text once a refresh request was written or failed.
  TMainCore(QObject* Owner, std::function<void(const std::string& Text)> Refreshed);
  ~TMainCore() override;

  TOrgModel& Model() { return FModel; }
  TRequestQueue* Queue() { return FQueue; }
  TPushDataSender* PushData() { return FPushData; }

  /// Asks the servers to refresh their data (an answer comes through Refreshed).
  void Refresh();
  /// A lost session: whether a re-login is to be shown now (not while one is shown or the
  /// program ends).
  bool BeginReLogin();
  /// The re-login's end: false when the program is to end (it was not accepted).
  bool EndReLogin(bool LoggedIn);
  int ReLogins() const { return FReLogins; }
  bool Closing() const { return FClosing; }
  /// The program's session ends: the refresh request is written (2 s at most).
  void Close();
  /// The model emptied (after the views on it).
  void ClearModel() { FModel.Clear(); }

 private:
  TOrgModel FModel;
  TRequestQueue* FQueue;
  TPushDataSender* FPushData;
  bool FClosing = false;
  bool FInReLogin = false;
  int FReLogins = 0;
};

}  // namespace corlane
