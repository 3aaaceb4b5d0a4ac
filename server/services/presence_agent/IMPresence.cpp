#include "presence_agent/IMPresence.h"

#include "records/NetParser.h"
#include "sys/SharedMemory.h"

namespace {
constexpr uint8_t kStart = 0;
constexpr uint8_t kTagName = 1;
constexpr uint8_t kTagState = 2;
constexpr uint8_t kTagStateEx = 3;
constexpr uint8_t kTagFeeling = 4;
constexpr uint8_t kTagTime = 5;
constexpr uint8_t kEnd = 255;
}  // namespace

void WritePresenceToStream(const TIMPresence& Presence, TSharedMemory& Stream) {
  WriteStreamByte(Stream, kStart);
  WriteStreamByte(Stream, kTagName);
  WriteStreamShortString(Stream, Presence.Name);
  WriteStreamByte(Stream, kTagState);
  WriteStreamByte(Stream, Presence.StateStd);
  WriteStreamByte(Stream, kTagStateEx);
  WriteStreamShortString(Stream, Presence.StateEx);
  WriteStreamByte(Stream, kTagFeeling);
  WriteStreamShortString(Stream, Presence.Feeling);
  WriteStreamByte(Stream, kTagTime);
  WriteStreamDouble(Stream, Presence.Time);
  WriteStreamByte(Stream, kEnd);
}

void ReadPresenceFromStream(TSharedMemory& Stream, bool& Ok, TIMPresence& Presence) {
  Ok = false;
  try {
    if (Stream.Remaining() <= 0) return;
    if (ReadStreamByte(Stream) != kStart) return;
    while (Stream.Remaining() > 0) {
      switch (ReadStreamByte(Stream)) {
        case kTagName:
          Presence.Name = ReadStreamShortString(Stream);
          break;
        case kTagState:
          Presence.StateStd = ReadStreamByte(Stream);
          break;
        case kTagStateEx:
          Presence.StateEx = ReadStreamShortString(Stream);
          break;
        case kTagFeeling:
          Presence.Feeling = ReadStreamShortString(Stream);
          break;
        case kTagTime:
          Presence.Time = ReadStreamDouble(Stream);
          break;
        case kEnd:
          Ok = true;
          return;
        default:
          break;  // an unknown tag byte is passed over alone
      }
    }
  } catch (...) {
    Ok = false;
  }
}
