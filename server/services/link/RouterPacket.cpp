/*
 * Builds router packets and writes them to a connection. SendRouterPacket goes through
 * NewRouterPacket, whose Fill writes straight into the packet's head, while RouterPacketBytes
 * flattens a packet into a stream.
 */
#include "link/RouterPacket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "packet/IMBinaryPacketIO.h"

TRef<TIMBinaryPacket> NewRouterPacket(int32_t Cmd, const std::function<void(TSharedMemory&)>& Fill) {
  auto p = TRef<TIMBinaryPacket>::Adopt(new TIMBinaryPacket());
  p->SetCmd(Cmd);
  if (Fill) Fill(*p->Head());
  return p;
}

bool SendRouterPacket(TIMBinaryPacketIO* IO, int32_t Cmd, const std::function<void(TSharedMemory&)>& Fill) {
  if (!IO) return false;
  // The reference in p keeps the packet alive through WritePacket and is dropped on return.
  auto p = NewRouterPacket(Cmd, Fill);
  return IO->WritePacket(p.get());
}

TSharedMemory* RouterPacketBytes(TIMBinaryPacket& Packet) {
  auto* m = new TSharedMemory();
  Packet.WriteToStream(*m);
  // Rewound so that the caller reads from the frame's first byte.
  m->SetPosition(0);
  return m;
}

void SetRouterSocketNoDelay(int S) {
  int one = 1;
  ::setsockopt(S, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void UnboundServerLink(TSvrNetIoHandler& IO) { IO.SetMaxSendQueueBytes(0); }
