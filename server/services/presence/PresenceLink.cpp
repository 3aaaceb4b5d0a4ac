#include "presence/PresenceLink.h"

#include "packet/IMBinaryPacket.h"
#include "packet/IMBinaryPacketIO.h"
#include "records/NetParser.h"
#include "sys/RefCounted.h"
#include "sys/SharedMemory.h"

void WritePresenceFrame(TIMBinaryPacketIO& IO, int32_t Cmd, const std::function<void(TSharedMemory&)>& FillHead) {
  auto p = TRef<TIMBinaryPacket>::Adopt(new TIMBinaryPacket());
  p->SetCmd(Cmd);
  if (FillHead) FillHead(*p->Head());
  IO.WritePacket(p.get());
}

bool ReadPresenceEntry(TSharedMemory& Head, TPresenceEntry& Entry) {
  Entry.Name = ReadStreamString(Head);
  Entry.Time = ReadStreamDouble(Head);
  const int32_t len = ReadStreamInt(Head);
  if (Entry.Name.empty() || len < 0 || len > Head.Remaining()) return false;
  Entry.Stream.resize(static_cast<size_t>(len));
  if (len > 0) Head.Read(Entry.Stream.data(), Entry.Stream.size());
  return true;
}
