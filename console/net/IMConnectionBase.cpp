/*
 * Reads packets as a command line, a heads line and optional content, and writes them in the same
 * form. ReadPacket creates FIMPacket and asks for the first line; each completed read then asks
 * for the next, with FPacketReadState telling PacketLine and PacketBuffer what has arrived.
 * PacketComplete moves the finished packet to the main thread, where Deliver raises OnPacket or
 * sends "ZIP" content to be inflated, after which Inflated raises it. The reader's state is shared
 * between threads and is touched under TSection; a null FIMPacket makes late completions do
 * nothing.
 */
#include "console/net/IMConnectionBase.h"

#include <charconv>
#include <new>

#include "console/net/CompletionPortEngine.h"
#include "console/net/ConsoleHeads.h"
#include "console/net/MainThreadTransmitter.h"
#include "console/net/NetMessage.h"
#include "console/net/NetMessageEngine.h"
#include "console/net/NetWorkEngine.h"
#include "console/net/PacketUnCompress.h"
#include "console/net/Stream.h"
#include "log/SysLog.h"
#include "packet/PacketHeadLine.h"
#include "sys/RefCounted.h"
#include "sys/SharedMemory.h"

namespace corlane {

namespace {
constexpr int32_t kScratchSize = 65536;

/// The text after the first space as a decimal number; anything that is not one counts 0,
/// a number too large for 64 bits counts as the largest.
int64_t LenientLength(std::string_view rest) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
  // "99999999999999999999" becomes INT64_MAX, which PacketLine then measures against the content
  // bound; the same digits after a minus sign become 0.
  if (ec == std::errc::result_out_of_range) return rest.front() == '-' ? 0 : INT64_MAX;
  // The whole text must be digits: "120" gives 120, but "12x" and " 12" give 0. A small negative
  // such as "-5" passes through as -5 and is treated as no content by HeadsDone.
  if (ec != std::errc() || p != rest.data() + rest.size()) return 0;
  return v;
}
}  // namespace

TIMConnectionBase::TIMConnectionBase(TNetWorkEngine& ANetWorkEngine, int ASocket, TNetSocketType ASocketType)
    : TNetIOHandler(ANetWorkEngine, ASocket, ASocketType), MaxContentLength(ANetWorkEngine.Settings().MaxContentLength) {
  // Lines and content are parsed where they complete (a worker, mostly); the packet events
  // and the close event run on the main thread.
  CloseMainTrdNotify = true;
  OnLine = [this](TNetIOHandler*, const std::string& Line) { PacketLine(Line); };
  OnBuffer = [this](TNetIOHandler*, void*, int32_t Count) { PacketBuffer(Count); };
}

// Registered content that no packet claimed is still owned here: shared memory needs an explicit
// Release, while the other streams go with their unique_ptr.
TIMConnectionBase::~TIMConnectionBase() {
  TIMPacket::Free(FIMPacket);
  for (auto& item : FContentStreamItems)
    if (item.Shared) item.Shared->Release();
}

void TIMConnectionBase::DoClosed() {
  // An empty FTasks also serves as the closed mark: Deliver checks it before starting an
  // inflation.
  FTasks.reset();  // inflations still running are dropped
  FReading = false;
}

/// The connection's section for one reader step.
class TIMConnectionBase::TSection {
 public:
  // lock() returns a value that unlock() needs back, so it is kept for the life of the section.
  // Copying is deleted because a copy would unlock a second time.
  explicit TSection(TIMConnectionBase* c) : FC(c), FLh(c->lock()) {}
  ~TSection() { FC->unlock(FLh); }
  TSection(const TSection&) = delete;
  TSection& operator=(const TSection&) = delete;

 private:
  TIMConnectionBase* FC;
  int FLh;
};

// The steps capture a bare this, so the wrapper holds a reference that keeps the connection alive
// until the step has run, even if a handler lets go of it meanwhile. The lambda is mutable so that
// a step can move its packet out.
template <class F>
void TIMConnectionBase::OnMainThread(F&& Step) {
  NetWorkEngine().Transmitter().Transfer(
      MakeDispatch([ref = TRef<TNetIOHandler>::Share(this), s = std::forward<F>(Step)]() mutable { s(); }), false);
}

void TIMConnectionBase::ReadPacket() {
  {
    TSection g(this);
    if (!Active() || Closing()) return;
    // A packet left over from an unfinished read is released before its pointer is overwritten.
    TIMPacket::Free(FIMPacket);
    FIMPacket = new TIMPacket();
    FPacketReadState = TPacketReadState::prsCommand;
    FReading = true;
  }
  ReadLine(kMaxCommandLine, false);
}

void TIMConnectionBase::PacketLine(const std::string& Line) {
  TSection g(this);
  if (!FIMPacket) return;
  if (FPacketReadState == TPacketReadState::prsCommand) {
    const size_t sp = Line.find(' ');
    // "Query 120" gives the command "Query" and length 120. Without a space, substr takes the
    // whole line and the length is 0.
    FIMPacket->SetCmd(Line.substr(0, sp));
    const int64_t length = sp == std::string::npos ? 0 : LenientLength(std::string_view(Line).substr(sp + 1));
    FIMPacket->SetContentLength(length);
    // Checked on the announced length, before any memory is sized for the content.
    if (length > MaxContentLength) {
      SysLog().LogByTime("[IMConnection] " + RemoteHost() + ":" + std::to_string(RemotePort()) + " announced " +
                         std::to_string(length) + " content bytes, over the bound; closing");
      Close();
      return;
    }
    FPacketReadState = TPacketReadState::prsHead;
    ReadLine(kMaxHeadsLine, false);
    return;
  }
  if (FPacketReadState != TPacketReadState::prsHead) return;
  FIMPacket->SetHeadsText(Line);
  if (!OnPacketHead) {
    HeadsDone();
    return;
  }
  // The heads event runs on the main thread; the content is read after it returns.
  OnMainThread([this, p = TRef<TIMPacket>::Share(FIMPacket)] {
    // A copy of the handler is called, so the handler may replace or clear OnPacketHead while it
    // runs.
    if (TOnIMConnectionPacket h = OnPacketHead) h(this, p.get());
    TSection g(this);
    // Comparing addresses is enough: p still holds a reference, so a packet created meanwhile
    // cannot sit at the same address.
    if (FIMPacket == p.get()) HeadsDone();  // unless the handler let go of it
  });
}

void TIMConnectionBase::HeadsDone() {
  if (FIMPacket->ContentLength() <= 0)
    PacketComplete();
  else
    ReadContent();
}

// Chooses where the content goes: a stream registered under the packet's ID, or else the packet's
// own shared memory.
void TIMConnectionBase::ReadContent() {
  const int64_t length = FIMPacket->ContentLength();
  const std::string id = FIMPacket->HeadsIsValid() ? GetPktCntStrmId(FIMPacket->Heads()) : std::string();
  if (!id.empty()) {
    // The search runs from the newest entry back, so when an ID was registered twice the later one
    // is used first and the earlier one stays for a following packet.
    for (size_t i = FContentStreamItems.size(); i-- > 0;) {
      if (FContentStreamItems[i].Guid != id) continue;
      auto& item = FContentStreamItems[i];
      if (item.Shared)
        FIMPacket->SetContent(item.Shared);
      else
        FIMPacket->SetContentStream(std::move(item.Stream));
      // The entry goes without a Release, as its content now belongs to the packet. One
      // registration therefore serves one packet.
      FContentStreamItems.erase(FContentStreamItems.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  FPacketReadState = TPacketReadState::prsContent;
  if (TStream* s = FIMPacket->ContentStream()) {
    FContentTarget = s;
    // Received bytes are appended after whatever the stream already holds.
    FContentTarget->Seek(0, 2);
    FContentLeft = length;
    if (!FScratch) FScratch.reset(new uint8_t[kScratchSize]);
    // Stream content passes through the scratch buffer in pieces. For 150000 bytes the requests
    // are for at most 65536, then 65536, then 18928 if each read fills its piece; shorter reads
    // just mean more rounds.
    ReadBufferAny(FScratch.get(), static_cast<int32_t>(std::min<int64_t>(FContentLeft, kScratchSize)));
    return;
  }
  TSharedMemory* m = FIMPacket->Content();
  try {
    // The size comes from the other side, so running out of memory is handled as a failure of this
    // connection and not of the program.
    m->SetSize(length);
  } catch (const std::bad_alloc&) {
    SysLog().LogByTime("[IMConnection] no memory for " + std::to_string(length) + " content bytes; closing");
    Close();
    return;
  }
  // With no stream target, PacketBuffer takes its next call as the end of the content, since the
  // read goes straight into the packet's memory.
  FContentTarget = nullptr;
  ReadBuffer(m->Memory(), static_cast<int32_t>(length));
}

void TIMConnectionBase::PacketBuffer(int32_t Count) {
  TSection g(this);
  if (!FIMPacket || FPacketReadState != TPacketReadState::prsContent) return;
  if (FContentTarget) {
    // A short write would leave a hole in the content, so it ends the connection instead of going
    // on.
    if (FContentTarget->Write(FScratch.get(), static_cast<size_t>(Count)) != static_cast<size_t>(Count)) {
      SysLog().LogByTime("[IMConnection] writing received content failed; closing");
      Close();
      return;
    }
    FContentLeft -= Count;
    if (FContentLeft > 0) {
      ReadBufferAny(FScratch.get(), static_cast<int32_t>(std::min<int64_t>(FContentLeft, kScratchSize)));
      return;
    }
    // Rewound so that the packet's receiver reads from the start.
    FContentTarget->SetPosition(0);
    FContentTarget = nullptr;
  }
  PacketComplete();
}

void TIMConnectionBase::PacketComplete() {
  // The reader's reference moves into p and FIMPacket becomes null, so the next ReadPacket cannot
  // free a packet that is still waiting for delivery.
  TRef<TIMPacket> p = TRef<TIMPacket>::Adopt(std::exchange(FIMPacket, nullptr));
  FPacketReadState = TPacketReadState::prsCommand;
  OnMainThread([this, p = std::move(p)]() mutable { Deliver(std::move(p)); });
}

void TIMConnectionBase::Deliver(TRef<TIMPacket> p) {
  // Cleared before OnPacket runs, so a handler that passes the connection on shows it as idle, and
  // one that calls ReadPacket has the flag set again.
  FReading = false;
  if (p->HasContent() && p->ContentSize() > 0 && p->HeadsIsValid() && GetContentEncoding(p->Heads()) == "ZIP" &&
      GetAutoDecompress(p->Heads())) {
    if (FTasks) {  // once the connection is closed the packet is dropped
      auto* box = new TIMMessageBox(NetWorkEngine().MessageEngine(), nullptr);
      box->OnMessage = [this](TIMMessageBox* b, int n, TNetMessage* m) { Inflated(b, n, m); };
      FTasks->AddTask(box);
      FReading = true;  // the answer is not handed out yet
      // detach gives this reference away to the inflation; the result comes back to the box by its
      // ID, and the same bound applies to the inflated size.
      StartPacketUnCompress(NetWorkEngine().CompletionPortEngine(), NetWorkEngine().MessageEngine(), p.detach(), box->ID(),
                            MaxContentLength);
    }
  } else if (TOnIMConnectionPacket h = OnPacket) {
    h(this, p.get());
  }
  // Read after the handler, which can therefore still switch automatic reading off for this
  // packet.
  if (AutoReadNextPacket) ReadPacket();
}

void TIMConnectionBase::Inflated(TIMMessageBox* Box, int WMNetMessage, TNetMessage* MessageData) {
  auto* m = WMNetMessage == NetMsg::Data ? dynamic_cast<TPacketUnCompressMessage*>(MessageData) : nullptr;
  // The packet is shared before Dispose, because the message's own reference goes with it.
  TRef<TIMPacket> p = m ? TRef<TIMPacket>::Share(m->Packet()) : TRef<TIMPacket>();
  const bool ok = m && m->Ok();
  TNetMessage::Dispose(MessageData);
  // Keeps the connection alive to the end of the method, as the OnPacket handler may drop the last
  // other reference.
  TRef<TNetIOHandler> self = TRef<TNetIOHandler>::Share(this);
  if (FTasks) FTasks->RemoveTask(Box);
  if (!p) return;
  FReading = false;
  if (!ok) {
    SysLog().LogByTime("[IMConnection] a compressed answer did not inflate within the bound; closing");
    Close();
    return;
  }
  if (TOnIMConnectionPacket h = OnPacket) h(this, p.get());
}

void TIMConnectionBase::WritePacket(TIMPacket* Packet) {
  if (!Packet) return;
  // Head and content are queued under one section, so packets written from two threads cannot mix.
  TSection g(this);
  if (Active() && !Closing()) {
    const bool file = Packet->WriteContentIsFile();
    const int64_t length = file ? Packet->WriteContentFileCount() : Packet->ContentSize();
    WriteStr(FormatPacketHead(Packet->Cmd(), &Packet->Heads(), length));
    if (file) {
      WriteFile(Packet->WriteContentFile(), Packet->WriteContentFileOffset(), Packet->WriteContentFileCount(), false);
    } else if (Packet->ContentStream()) {
      // The stream leaves the packet, which cannot be sent with it again; shared memory stays with
      // the packet and can be.
      WriteStream(Packet->TakeContentStream(), 0, 0);
    } else if (length > 0) {
      WriteMem(Packet->Content(), 0);
    }
  }
}

void TIMConnectionBase::AddMapedPacketContent(const std::string& Guid, TSharedMemory* AContentStream) {
  TSection g(this);
  FContentStreamItems.push_back({Guid, AContentStream, nullptr});
}

void TIMConnectionBase::AddMapedPacketContent(const std::string& Guid, std::unique_ptr<TStream> AContentStream) {
  TSection g(this);
  FContentStreamItems.push_back({Guid, nullptr, std::move(AContentStream)});
}

void TIMConnectionBase::FreeMapedPacketContentStreams() {
  std::vector<TPacketContentStreamItem> gone;
  {
    TSection g(this);
    // The list is emptied under the section but released outside it, so no stream's destructor
    // runs while the lock is held.
    gone.swap(FContentStreamItems);
  }
  for (auto& item : gone)
    if (item.Shared) item.Shared->Release();
}

void TIMConnectionBase::FreeReadingPacket() {
  TSection g(this);
  TIMPacket::Free(std::exchange(FIMPacket, nullptr));
}

}  // namespace corlane
