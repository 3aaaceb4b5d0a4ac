#pragma once
// The two deadlines a client port holds its connections to, counted by the watcher (a time
// out is noticed within one watcher interval, logged and closed like an idle connection):
// - Check: a connection must have passed its check (ticket, challenge, login, relay bind;
//   TSvrNetIoHandler::SetIsValidated) this long after it was accepted, which is never later
//   than its first byte.
// - Packet: a packet must be complete this long after its first byte. Content that streams
//   to a file (an upload) is bounded by its own size limit instead; its heads are not.
// 0 switches a deadline off. Unlike the idle time-out, a byte now and then does not reset them.
#include <cstdint>

struct TClientDeadlines {
  int32_t CheckMs = 0;
  int32_t PacketMs = 0;
};
