#pragma once
// Building and sending the binary packets of the router link.
#include <cstdint>
#include <functional>

#include "packet/IMBinaryPacket.h"
#include "sys/RefCounted.h"
#include "sys/SharedMemory.h"

class TIMBinaryPacketIO;
class TSvrNetIoHandler;

/// A packet of command Cmd whose head Fill writes (nothing when Fill is empty).
TRef<TIMBinaryPacket> NewRouterPacket(int32_t Cmd, const std::function<void(TSharedMemory&)>& Fill = {});
/// Writes a packet of command Cmd with the head Fill writes to IO; false when it was dropped. Any thread.
bool SendRouterPacket(TIMBinaryPacketIO* IO, int32_t Cmd, const std::function<void(TSharedMemory&)>& Fill = {});
/// Switches Nagle off on a router-link socket (small messages, latency matters).
void SetRouterSocketNoDelay(int S);
/// Lifts the send-queue bound of a link between servers, at either end: such a link carries
/// whole resends (a router init, a presence init of every user) at once, and a peer that
/// reads slowly meanwhile must not cost it the link.
void UnboundServerLink(TSvrNetIoHandler& IO);
/// The whole frame of Packet as one new stream (the caller owns the reference).
TSharedMemory* RouterPacketBytes(TIMBinaryPacket& Packet);
