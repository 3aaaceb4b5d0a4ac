#pragma once
// TIMSession: one long-lived packet connection to a messaging server, with redirection,
// sending of "MSG" packets and dispatch of received message packets. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/net/IMMessageBox.h"
#include "sys/RefCounted.h"

class TSharedMemory;

namespace corlane {

class TIMConnectionBase;
class TIMPacket;
class TNetMessage;

enum class TIMSessionCloseReason {
  scNone,
  scConnectFailed,
  scLoginCancel,
  scLoginFailed,
  scSwitchUser,
  scOffline,
  scForceOffline,
  scDisconnect
};

struct TIMSessionCloseDescription {
  TIMSessionCloseReason R = TIMSessionCloseReason::scNone;
  std::string StrDescription;
};

class TIMSession;
using TSessionNotify = std::function<void(TIMSession* Sender)>;
using TSessionClosing = std::function<void(TIMSession* Sender, int Code)>;
using TSessionError = std::function<void(TIMSession* Sender, int Code)>;
using TSessionProgress = std::function<void(TIMSession* Sender, const std::string& Description)>;
using TSessionPacket = std::function<void(TIMSession* Sender, TIMPacket* Packet)>;

/// The session's notifications (nil unless a caller sets them; the console sets none).
struct TIMSessionEvents {
  TSessionNotify OnSessionOpened;
  TSessionClosing OnSessionClosing;  // (Sender, 0)
  TSessionNotify OnSessionClosed;
  TSessionError OnSessionError;  // 1 connect failed, 2 connection closed
  TSessionNotify OnSessionEstablished;
  TSessionProgress OnSessionProgress;
  TSessionPacket OnSessionPacket;   // every packet read but "Redirect"
  TSessionPacket OnSessionMessage;  // a message packet handed to DispatchMessagePacket
};

class TIMSession {
 public:
  TIMSession();
  TIMSession(const TIMSession&) = delete;
  TIMSession& operator=(const TIMSession&) = delete;
  ~TIMSession();

  /// Connects to Host:port within 8000 ms.
  void Connect(const std::string& Host, int port);
  void Open();
  /// With a connection: closes it and ends inactive with OnSessionClosed.
  void Close();
  void Close(TIMSessionCloseReason Reason, const std::string& StrReason);
  void Established();
  void Progress(const std::string& Description);
  /// Recorded only when none is set yet.
  void SetCloseDescription(TIMSessionCloseReason R, const std::string& StrReason);
  void ResetCloseDescription();
  const TIMSessionCloseDescription& CloseDescription() const { return FCloseDescription; }

  /// Writes on the connection when there is one.
  void WritePacket(TIMPacket* Packet);
  /// "MSG" to ToBodys and toGroups with Content (copied) and Flag; only with a connection.
  void SendMessage(const std::vector<std::string>& ToBodys, const std::vector<std::string>& toGroups, TSharedMemory* Content,
                   int Flag);
  /// "MSG" whose content is the whole packet (its "From" set first).
  void SendMessage(const std::vector<std::string>& ToBodys, const std::vector<std::string>& toGroups, TIMPacket* packet,
                   int Flag);
  void SendMessage(const std::string& Recevier, TIMPacket* packet);
  /// Inflates a "ZIP" packet first (unless "Auto-Decompress" is false), then OnSessionMessage;
  /// takes over the caller's reference.
  void DispatchMessagePacket(TIMPacket* MessagePacket);

  bool Active() const { return FActive; }
  bool Connected() const { return static_cast<bool>(FIMConnection); }
  size_t TaskCount() const { return FIMTasks.Count(); }
  TIMSessionEvents Events;

 private:
  void ConnectStep(TIMMessageBox* Box, int WMNetMessage, TNetMessage* MessageData);
  void PacketStep(TIMPacket* Packet);
  void CloseStep();
  void SendMSG(const std::vector<std::string>& ToBodys, const std::vector<std::string>& toGroups, TSharedMemory* Content,
               int Flag);

  int FClosing = 0;
  bool FActive = false;
  bool FClosingConnection = false;  // Close is ending the connection
  TIMSessionCloseDescription FCloseDescription;
  TRef<TIMConnectionBase> FIMConnection;
  TIMTasks FIMTasks;
  bool FRedirecting = false;
  std::string FRedirectHost;
  int FRedirectPort = 0;
};

/// The running runtime's session, or nil. Main thread.
TIMSession* IMSession();

}  // namespace corlane
