#pragma once
// The password pages' core: the manager's own password ("SetManagerPassWord", the manager
// password dialog) and a shown user's ("setuserpassword", the user page's password tab):
// the entries' checks, the requests and their answers. Main thread.
#include <QObject>
#include <cstdint>
#include <functional>
#include <string>

#include "console/ui/core/RequestQueue.h"

namespace corlane {

/// The entry a refusal points at.
enum TPasswordField : int32_t { pfNone, pfNew, pfConfirm };

/// A check of the typed entries: empty Text when they may be sent.
struct TPasswordCheck {
  std::string Text;
  TPasswordField Field = pfNone;
  bool Ok() const { return Text.empty(); }
};

/// The manager's new password and its confirmation (trimmed).
TPasswordCheck CheckManagerPassword(const std::string& New, const std::string& Confirm);
/// "SetManagerPassWord" for manager UserName of company Eid: both passwords as MD5.
TRequest ManagerPasswordRequest(const std::string& UserName, int32_t Eid, const std::string& Old, const std::string& New);

/// A user's new password and its confirmation (trimmed).
TPasswordCheck CheckUserPassword(const std::string& New, const std::string& Confirm);
/// "setuserpassword" of UserId: the password as MD5, and in Base64 for the mail server.
TRequest UserPasswordRequest(int32_t UserId, const std::string& Password, int32_t State);

/// The manager's password change on a queue of its own. Done gets empty text when the server
/// took the new password (a remembered login password becomes the new one), else the message
/// to show; no answer calls nothing. Owned by its dialog.
class TManagerPsChangeCore : public QObject {
  Q_OBJECT

 public:
  using TDone = std::function<void(const std::string& Refusal)>;
  TManagerPsChangeCore(QObject* Owner, TDone Done);
  ~TManagerPsChangeCore() override;

  void Change(const std::string& UserName, int32_t Eid, const std::string& Old, const std::string& New);

 private:
  TRequestQueue* FTask;
  TDone FDone;
  std::string FNew;  // the password sent
};

/// A user's password change on the main window's queue (state State). Done gets whether the
/// server took it.
class TUserPasswordCore {
 public:
  TUserPasswordCore(TRequestQueue& Queue, int32_t State, std::function<void(bool Ok)> Done);

  void Change(int32_t UserId, const std::string& Password);

 private:
  TRequestQueue& FQueue;
  int32_t FState;
};

}  // namespace corlane
