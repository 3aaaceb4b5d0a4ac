/*
 * Holds the main window's session logic: data refreshes, the re-login's state and the closing of
 * the program. BeginReLogin and EndReLogin work as a pair around one dialog, and FClosing, once
 * set by a refused re-login or by Close, is not reset here, so no further re-login starts.
 */
#include "console/ui/core/MainCore.h"

#include "console/ui/core/ManagerScope.h"
#include "console/ui/core/PushDataSender.h"

namespace corlane {

TLoginScope LoginScope(bool MultiDomainManager) {
  if (MultiDomainManager) return {true, {}};
  return {false, MultiDomainRefusal()};
}

std::string RefreshText(bool Written) {
  // The server answers no refresh: what can be told is whether the request went out.
  return Written ? "数据刷新请求已发送" : "数据刷新请求发送失败：无法连接服务器";
}

std::vector<std::string> PowerLevels() {
  std::vector<std::string> out;
  // Gives 199 entries in rising order, so a level's index is the level plus 99: "0" is at 99.
  for (int i = -99; i <= 99; ++i) out.push_back(std::to_string(i));
  return out;
}

TMainCore::TMainCore(QObject* Owner, std::function<void(const std::string& Text)> Refreshed)
    : QObject(Owner), FQueue(new TRequestQueue(this)), FPushData(new TPushDataSender(this)) {
  connect(FPushData, &TPushDataSender::Done, this,
          [Refreshed = std::move(Refreshed)](bool Written) { Refreshed(RefreshText(Written)); });
}

TMainCore::~TMainCore() { FQueue->Clear(); }

void TMainCore::Refresh() { FPushData->Send(); }

bool TMainCore::BeginReLogin() {
  if (FInReLogin || FClosing) return false;
  FInReLogin = true;
  ++FReLogins;
  return true;
}

bool TMainCore::EndReLogin(bool LoggedIn) {
  FInReLogin = false;
  if (!LoggedIn) FClosing = true;
  return LoggedIn;
}

void TMainCore::Close() {
  // Set before the wait, so that a session lost meanwhile opens no re-login.
  FClosing = true;
  FPushData->Send();
  FPushData->WaitWritten(2000);
}

}  // namespace corlane
