#pragma once
// Queue items, queue messages and the per-connection session of the main server.
#include <cstdint>
#include <memory>
#include <string>

#include "base/TextUtils.h"
#include "net/IoSession.h"
#include "packet/IMPacket.h"
#include "sys/RefCounted.h"
#include "sys/StringObject.h"

class TSvrNetIoHandler;

/// Login progress of a client connection.
enum class TLoginState { None, Pending, Accepted };

/// The main server's session of a client connection (under its user lock). UTag: -1 greeted,
/// 0 logged in, 1 registered; UserId: the login's user; User: the registered name.
struct TIMSession : TIoSession {
  TLoginState Login = TLoginState::None;
  /// User names and router groups that receive this user's presence notices; both only grow.
  TStringArray Bodys, Groups;
  /// The heads line of the "MSG" packets this user sends, built at registration.
  std::shared_ptr<const std::string> MsgLine;
  /// What has been logged once for the connection.
  bool UnknownLogged = false, InternalLogged = false, UnregisteredMsgLogged = false, PublishCapLogged = false,
       LongNameLogged = false, GroupCapLogged = false;
};

/// A copy of the fields most handlers need.
struct TSessionState {
  int32_t UTag = -1;
  std::string User;
  int32_t UserId = -1;
};

/// Messages of the IO-map queue.
enum class TIOQueueMsg { Add = 1, Remove = 2, Clean = 3 };
/// Messages of the user-map queue (users, their connections and group memberships).
enum class TUserMapMsg { Register = 1, Closed = 2, Groups = 3, ForceOffline = 4, Overdue = 5, Leave = 6, Clean = 255 };

/// One item of the server's queues; what it carries depends on the message.
struct TMainTask {
  TRef<TSvrNetIoHandler> IO;
  TRef<TIMPacket> Packet;
  std::string Name, Guid, Ip;
  int32_t UTag = -1;
  TStringArray Names, Leave;
};
