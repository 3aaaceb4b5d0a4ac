#include "packet/IMServerPacketIO.h"

#include <stdexcept>

#include "log/SysLog.h"
#include "net/NetClock.h"
#include "sys/SharedMemory.h"

TIMServerPacketIO::TIMServerPacketIO(TSvrCompletionPortEngine& AEventEngine, int ASocket, const std::string& Context)
    : TSvrNetIoHandler(AEventEngine, ASocket, Context) {
  OnBuffer = [this](TSvrNetIoHandler*, void* Buffer, int32_t count) { OnBytes(Buffer, count); };
  FParser.OnCommandCheck = [this](const std::string& Cmd, int32_t DataLen, int32_t& MaxHeadsLength, bool& Pass) {
    if (OnIMPacketCommandCheck) OnIMPacketCommandCheck(Cmd, DataLen, MaxHeadsLength, Pass);
  };
}

TIMServerPacketIO::~TIMServerPacketIO() = default;

void TIMServerPacketIO::ReadPacketCmdAndHeads() {
  auto expected = TIMServerPacketReadState::rsNone;
  if (!FPacketReadState.compare_exchange_strong(expected, TIMServerPacketReadState::rsCommandLn)) {
    SysLog().LogByTime("TIMServerPacketIO.ReadPacket Packet is Reading ");
    throw std::runtime_error("TIMServerPacketIO.ReadPacket Packet is Reading");
  }
  RunOnWorker(&TIMServerPacketIO::Pump);
}

void TIMServerPacketIO::ReadPacketContent() {
  auto expected = TIMServerPacketReadState::rsHeadsValiding;
  if (!FPacketReadState.compare_exchange_strong(expected, TIMServerPacketReadState::rsContent))
    RaiseError("TIMServerPacketIO.ReadPacketContent Packet State<>rsHeadsValiding");
  RunOnWorker(&TIMServerPacketIO::Pump);
}

void TIMServerPacketIO::FreeReadingPacket() {
  FParser.Reset();
  FPacketBegunMs.store(0);
  FPacketReadState.store(TIMServerPacketReadState::rsNone);
}

bool TIMServerPacketIO::WritePacket(TIMPacket* Pkt) {
  if (!Pkt) return false;
  TSharedMemory* m = new TSharedMemory();
  Pkt->WriteToStream(*m);
  bool ok = WriteMem(m);
  m->Release();
  return ok;
}

void TIMServerPacketIO::RunOnWorker(void (TIMServerPacketIO::*step)()) {
  if (EventEngine.IsWorkThread()) {
    (this->*step)();
    return;
  }
  // The posted event holds its reference, also when the engine drops it unrun.
  EventEngine.Post([self = TRef<TIMServerPacketIO>::Share(this), step] { (self.get()->*step)(); });
}

void TIMServerPacketIO::OnBytes(void* Buffer, int32_t count) {
  FPump.Received(count);
  Pump();
}

void TIMServerPacketIO::IssueRecv() {
  // Large only while a packet spans reads: heads not yet whole, or content longer than the small buffer.
  const auto ps = FParser.State();
  const bool large = ps == TIMPacketParser::TState::HeadsLine ||
                     (ps == TIMPacketParser::TState::Content && FParser.ContentRemaining() > kSmallRecvSize);
  const bool stream =
      ps == TIMPacketParser::TState::Content && FParser.HasContentSink() && FParser.ContentRemaining() > kLargeRecvSize;
  const int32_t want = stream ? kStreamRecvSize : large ? kLargeRecvSize : kSmallRecvSize;
  ReadBufferAny(FPump.BeginRead(want), want);
}

// Runs the parser over what is buffered until it needs bytes or waits for the owner.
// Reads asked for inside the events (OnIMPacket calling ReadPacketCmdAndHeads, a heads hook
// calling ReadPacketContent, a receive that completes at once) loop here instead of recursing.
void TIMServerPacketIO::Pump() {
  FPump.Run([this] { PumpOnce(); }, [this] { return isClosing(); },
            [this](const std::exception& e) {
              SysLog().LogByTime("[" + Context() + "] TIMServerPacketIO Socket:" + std::to_string(LogSocket()) +
                                 " read error: " + e.what());
              Fail();
            });
}

void TIMServerPacketIO::Fail() {
  FParser.Reset();
  FPacketReadState.store(TIMServerPacketReadState::rsNone);
  Close();
}

void TIMServerPacketIO::PumpOnce() {
  using S = TIMServerPacketReadState;
  for (;;) {
    if (isClosing()) return;
    S st = FPacketReadState.load();
    auto ps = FParser.State();
    if (st == S::rsNone || st == S::rsHeadsValiding) return;
    if (st == S::rsCommandLn &&
        (ps == TIMPacketParser::TState::Idle || ps == TIMPacketParser::TState::Done || ps == TIMPacketParser::TState::Failed)) {
      auto* pkt = new TIMPacket(true);
      pkt->SetIOHandler(this);  // which IOTag names
      FParser.Begin(pkt);
      pkt->Release();
    }
    TIMParseStatus r = TIMParseStatus::NeedMore;
    if (st == S::rsContent && ps == TIMPacketParser::TState::HeadsReady) {
      FParser.DefaultMaxContentLength = FDefaultMaxContentLength.load();
      r = FParser.ContinueContent();
    } else {
      if (FPump.Empty()) {
        if (!FPump.Receiving()) IssueRecv();
        return;
      }
      // The heads limit in force when the command line is read applies: a login answered
      // after the previous packet was dispatched raises it for the packet that follows.
      if (FParser.State() == TIMPacketParser::TState::CommandLine) FParser.DefaultMaxHeadLength = FDefaultMaxHeadLength.load();
      size_t used = 0;
      r = FParser.Feed(FPump.Data(), FPump.Length(), used);
      FPump.Take(used);
      if (used > 0 && FPacketBegunMs.load() == 0 && !FParser.HasContentSink()) FPacketBegunMs.store(NetNowMs());
      if (FParser.State() == TIMPacketParser::TState::HeadsLine) FPacketReadState.store(S::rsHead);
    }
    switch (r) {
      case TIMParseStatus::Bad:
        Fail();
        return;
      case TIMParseStatus::NeedMore:
        break;
      case TIMParseStatus::HeadsReady:
        FPacketReadState.store(S::rsHeadsValiding);
        if (OnIMPacketOnHeadsCheck) {
          OnIMPacketOnHeadsCheck(FParser.Packet());
        } else {
          FPacketReadState.store(S::rsContent);
        }
        break;
      case TIMParseStatus::Complete: {
        TRef<TIMPacket> p = FParser.TakePacket();
        FPacketBegunMs.store(0);
        FPacketReadState.store(S::rsNone);
        if (OnIMPacket) OnIMPacket(this, p.get());
        break;
      }
    }
  }
}
