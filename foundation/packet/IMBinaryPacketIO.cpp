/*
 * Reads binary frames one at a time from a connection and writes packets out as whole frames.
 * ReadPacket arms the state and starts the pump; PumpOnce feeds buffered bytes to the parser, asks
 * for more when they run out, and hands a finished packet to OnIMBinaryPacket. Reading then rests
 * until ReadPacket is called again.
 */
#include "packet/IMBinaryPacketIO.h"

#include <stdexcept>

#include "log/SysLog.h"
#include "sys/SharedMemory.h"

TIMBinaryPacketIO::TIMBinaryPacketIO(TSvrCompletionPortEngine& AEventEngine, int ASocket, bool ZeroBuffer,
                                     const std::string& Context)
    : TSvrNetIoHandler(AEventEngine, ASocket, Context) {
  OnBuffer = [this](TSvrNetIoHandler*, void*, int32_t count) { OnBytes(count); };
}

TIMBinaryPacketIO::~TIMBinaryPacketIO() = default;

void TIMBinaryPacketIO::ReadPacket() {
  auto expected = TIMBinaryPacketReadState::rsNone;
  // The exchange lets just one caller move rsNone to rsCommand, so two reads cannot be armed at
  // once.
  if (!FPacketReadState.compare_exchange_strong(expected, TIMBinaryPacketReadState::rsCommand))
    RaiseError("TIMBinaryPacketIO.ReadPacket FPacketReadState<>rsNone");
  if (EventEngine.IsWorkThread()) {
    Pump();
    return;
  }
  // The parser and pump are worker-only, so another thread posts the work; the captured reference
  // keeps the connection alive until it runs.
  EventEngine.Post([self = TRef<TIMBinaryPacketIO>::Share(this)] { self->Pump(); });
}

bool TIMBinaryPacketIO::WritePacket(TIMBinaryPacket* Packet) {
  if (!Packet) return false;
  TSharedMemory* m = new TSharedMemory();
  Packet->WriteToStream(*m);
  bool ok = WriteMem(m);
  m->Release();
  return ok;
}

void TIMBinaryPacketIO::OnBytes(int32_t count) {
  FPump.Received(count);
  Pump();
}

// Frames already buffered are delivered iteratively.
void TIMBinaryPacketIO::Pump() {
  FPump.Run([this] { PumpOnce(); }, [this] { return isClosing(); },
            [this](const std::exception& e) {
              // A head or content that cannot be allocated.
              SysLog().LogByTime("[" + Context() + "] TIMBinaryPacketIO Socket:" + std::to_string(LogSocket()) +
                                 " read error: " + e.what());
              Fail();
            });
}

void TIMBinaryPacketIO::Fail() {
  FParser = TBinaryFrameParser();
  FPacketReadState.store(TIMBinaryPacketReadState::rsNone);
  Close();
}

void TIMBinaryPacketIO::IssueRecv() {
  const auto ps = FParser.State();
  const bool large = ps == TBinaryFrameParser::TState::Head || ps == TBinaryFrameParser::TState::Content;
  const int32_t want = large ? kLargeRecvSize : kSmallRecvSize;
  ReadBufferAny(FPump.BeginRead(want), want);
}

void TIMBinaryPacketIO::PumpOnce() {
  using S = TIMBinaryPacketReadState;
  for (;;) {
    if (isClosing()) return;
    if (FPacketReadState.load() == S::rsNone) return;
    // Trust and cap are copied only between frames, so a change made midway leaves the current
    // frame under its old limits.
    if (FParser.State() == TBinaryFrameParser::TState::Idle) {
      FParser.Trusty = FTrusty.load();
      FParser.MaxTrustedFrame = FMaxTrustedFrame.load();
      FParser.Begin();
    }
    if (FPump.Empty()) {
      if (!FPump.Receiving()) IssueRecv();
      return;
    }
    size_t used = 0;
    TBinaryParseStatus r = FParser.Feed(FPump.Data(), FPump.Length(), used);
    FPump.Take(used);
    if (FParser.State() == TBinaryFrameParser::TState::Head) FPacketReadState.store(S::rsHead);
    if (FParser.State() == TBinaryFrameParser::TState::Content) FPacketReadState.store(S::rsContent);
    if (r == TBinaryParseStatus::Bad) {
      Fail();
      return;
    }
    if (r == TBinaryParseStatus::Complete) {
      TRef<TIMBinaryPacket> p = FParser.TakePacket();
      p->SetIO(this);
      p->Head()->SetPosition(0);
      p->Content()->SetPosition(0);
      // Must precede the handler: a ReadPacket call inside it raises on any state but rsNone.
      // Without such a call the next pass returns and leftover bytes stay buffered.
      FPacketReadState.store(S::rsNone);
      if (OnIMBinaryPacket) OnIMBinaryPacket(this, p.get());
    }
  }
}
