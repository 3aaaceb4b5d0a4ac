#pragma once
// TIMPresence: a user's presence and its tagged-field stream
// (0, tag 1 name, 2 state, 3 state text, 4 mood text, 5 time, 255).
#include <cstdint>
#include <string>

#include "base/TimeUtilsEx.h"

class TSharedMemory;

struct TIMPresence {
  std::string Name;
  /// The standard state; 0 is offline.
  uint8_t StateStd = 0;
  std::string StateEx;
  std::string Feeling;
  /// When the state was set, on the presence server's clock.
  TDateTime Time = 0;
};

/// Writes the record at the stream's position. Texts longer than 255 bytes are cut.
void WritePresenceToStream(const TIMPresence& Presence, TSharedMemory& Stream);
/// Reads one record from the stream's position; Ok only when the end marker was reached.
void ReadPresenceFromStream(TSharedMemory& Stream, bool& Ok, TIMPresence& Presence);
