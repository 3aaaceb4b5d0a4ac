/*
 * Checks typed passwords, builds the two change requests and judges their answers by whether the
 * head "result" is "成功". The manager's change runs on a queue owned by its core and also updates
 * the stored login settings, while the user's change registers one handler on a shared queue and
 * reports only success or failure. Callers run the check first, since the request builders and
 * Change test nothing themselves.
 */
#include "console/ui/core/PasswordCore.h"

#include "base/Digest.h"
#include "base/TextUtils.h"
#include "console/ui/core/ConsoleFolder.h"
#include "console/ui/core/LoginSettings.h"

namespace corlane {

TPasswordCheck CheckManagerPassword(const std::string& New, const std::string& Confirm) {
  // Empty entries are refused before the comparison, because two empty strings would count as
  // equal.
  if (New.empty()) return {"新密码不能为空！", pfNew};
  if (Confirm.empty()) return {"确认新密码不能为空", pfConfirm};
  if (New != Confirm) return {"两次输入的密码不一致，请重新输入！", pfConfirm};
  return {};
}

TRequest ManagerPasswordRequest(const std::string& UserName, int32_t Eid, const std::string& Old, const std::string& New) {
  const TJson json = {{"newps", MD5String(New)}, {"username", UserName}, {"eid", Eid}, {"oldps", MD5String(Old)}};
  return {"SetManagerPassWord", {{"json", JsonToAscii(json)}}, 0, {}, {}};
}

TPasswordCheck CheckUserPassword(const std::string& New, const std::string& Confirm) {
  if (New.empty() || Confirm.empty()) return {"您输入的密码不能为空，请输入密码！", pfNew};
  if (New != Confirm) return {"您两次输入的密码不一致，请重新输入密码！", pfConfirm};
  return {};
}

TRequest UserPasswordRequest(int32_t UserId, const std::string& Password, int32_t State) {
  return {"setuserpassword",
          {{"userid", std::to_string(UserId)}, {"password", MD5String(Password)}, {"ps", MimeBase64(Password)}},
          State,
          {},
          {}};
}

TManagerPsChangeCore::TManagerPsChangeCore(QObject* Owner, TDone Done)
    : QObject(Owner), FTask(new TRequestQueue(this)), FDone(std::move(Done)) {
  // State 0 matches the state that ManagerPasswordRequest puts into its request.
  FTask->Routes().Register(0, [this](TIMPacket* p, TIMPacket*) {
    const std::string result = JsonText(p->Heads(), "result");
    if (result != "成功") {
      FDone("密码修改失败:" + result);
      return;
    }
    // The remembered login password (kept only while the login form remembers one).
    const TLoginSettings s = ReadLoginSettings(ConsoleFolder());
    // The settings are written as a whole, so the values just read are passed back and only the
    // password differs. This happens before FDone, which can then already read the new one.
    if (s.saveps) WriteLoginSettings(ConsoleFolder(), {s.ip, std::to_string(s.port), s.username, s.eid, true, FNew});
    FDone({});
  });
}

// The queue is a QObject child and is destroyed after FDone and FNew, which its handler uses, so
// it is cleared while they still exist.
TManagerPsChangeCore::~TManagerPsChangeCore() { FTask->Clear(); }

void TManagerPsChangeCore::Change(const std::string& UserName, int32_t Eid, const std::string& Old, const std::string& New) {
  // Stored before sending, because the answer handler reads it.
  FNew = New;
  FTask->Send(ManagerPasswordRequest(UserName, Eid, Old, New));
}

TUserPasswordCore::TUserPasswordCore(TRequestQueue& Queue, int32_t State, std::function<void(bool Ok)> Done)
    : FQueue(Queue), FState(State) {
  // The handler holds only Done and not this object, and it serves every Change sent with this
  // state.
  FQueue.Routes().Register(
      FState, [Done = std::move(Done)](TIMPacket* p, TIMPacket*) { Done(JsonText(p->Heads(), "result") == "成功"); });
}

void TUserPasswordCore::Change(int32_t UserId, const std::string& Password) {
  FQueue.Send(UserPasswordRequest(UserId, Password, FState));
}

}  // namespace corlane
