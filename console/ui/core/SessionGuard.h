#pragma once
// TSessionGuard: notices that the server no longer knows the console's token (head "result"
// "未登录") and says so once, until the next accepted login. Main thread.
#include <QObject>

namespace corlane {

class TIMPacket;

class TSessionGuard : public QObject {
  Q_OBJECT

 public:
  /// Whether Packet is a token refusal.
  static bool IsTokenRefusal(const TIMPacket* Packet);
  /// A refusal arrived: SessionLost, once per session.
  void Refused();
  /// A login was accepted.
  void LoggedIn() { FLost = false; }
  bool Lost() const { return FLost; }

 signals:
  void SessionLost();

 private:
  bool FLost = false;
};

/// The console's guard.
TSessionGuard& SessionGuard();

}  // namespace corlane
