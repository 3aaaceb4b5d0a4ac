#include "im/IMWire.h"

#include "net/SvrNetIoHandler.h"
#include "packet/IMPacket.h"
#include "packet/PacketText.h"
#include "sys/SharedMemory.h"

bool WriteHeadsPacket(TSvrNetIoHandler* IO, const std::string& Cmd, const TJson& Heads) {
  return IO->WriteStr(FormatPacketHead(Cmd, &Heads, 0));
}

TSharedMemory* BuildPacketStream(const std::string& Cmd, const TJson& Heads, const TSharedMemory* Content) {
  const int64_t n = Content ? Content->Size() : 0;
  auto* m = new TSharedMemory();
  m->Write(FormatPacketHead(Cmd, &Heads, n));
  if (n > 0) m->Write(Content->Memory(), static_cast<size_t>(n));
  m->SetPosition(0);
  return m;
}

TSharedMemory* PacketToStream(TIMPacket* Packet) {
  auto* m = new TSharedMemory();
  Packet->WriteToStream(*m);
  m->SetPosition(0);
  return m;
}
