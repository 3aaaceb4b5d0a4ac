#pragma once
// Queue items and the per-connection state of the main server.
#include <cstdint>
#include <future>
#include <string>

#include "base/TextUtils.h"
#include "packet/IMPacket.h"
#include "sys/RefCounted.h"
#include "sys/StringObject.h"

class TSvrNetIoHandler;

/// A connection's state: -1 greeted, 0 logged in, 1 registered.
struct TSessionState {
  int32_t UTag = -1;
  std::string User;
  int32_t UserId = -1;
};

/// Login progress kept in the user value "login".
enum : int32_t { kLoginNone = 0, kLoginPending = 1, kLoginAccepted = 2 };

/// One item of the server's queues; what it carries depends on the message.
struct TMainTask {
  TRef<TSvrNetIoHandler> IO;
  TRef<TIMPacket> Packet;
  std::string Name, Guid, Ip;
  int32_t UTag = -1;
  TStringArray Names, Leave;
  std::promise<void> Done;
};
