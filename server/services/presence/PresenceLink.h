#pragma once
// The presence server's side of the presence link's frames: writing one, and reading the
// entries of an init (1025) or an update (1026).
#include <cstdint>
#include <functional>
#include <string>

#include "base/TimeUtilsEx.h"

class TIMBinaryPacketIO;
class TSharedMemory;

/// One presence as the agent sends it: name, time, the stream's bytes.
struct TPresenceEntry {
  std::string Name;
  TDateTime Time = 0;
  std::string Stream;
};

/// Writes a frame of command Cmd whose head FillHead writes (nothing when empty). Any thread.
void WritePresenceFrame(TIMBinaryPacketIO& IO, int32_t Cmd, const std::function<void(TSharedMemory&)>& FillHead);
/// Reads name, time, length and the stream's bytes; false when the name is empty or the length
/// is negative or more than the head holds (the head is then not to be read further).
bool ReadPresenceEntry(TSharedMemory& Head, TPresenceEntry& Entry);
