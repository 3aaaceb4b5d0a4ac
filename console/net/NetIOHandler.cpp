/*
 * Turns socket completions into filtered reads, ordered sends and a single close notification. A
 * Read call sets a filter on the chunked buffer, and receives are issued until the filter is met
 * and its event delivered. Writes join a queue whose head is sent, trimmed by the completion and
 * sent again until it is used up. Failures and closes meet in CloseStep, which is repeated until
 * no operation or event is left, and then the creation reference goes with the notification. The
 * section entered by THold guards the queue and filter, and is left while an event handler runs.
 */
#include "console/net/NetIOHandler.h"

#include <sys/socket.h>

#include <asio/dispatch.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "base/FileUtils.h"
#include "base/Identifiers.h"
#include "console/net/MainThreadTransmitter.h"
#include "console/net/NetIOEventHandler.h"
#include "console/net/NetIOWatch.h"
#include "console/net/NetSocketCore.h"
#include "console/net/NetUDTSocket.h"
#include "console/net/NetWorkEngine.h"
#include "console/net/SocketUtils.h"
#include "console/net/Stream.h"
#include "log/SysLog.h"
#include "net/Chunk.h"
#include "sys/RefCounted.h"
#include "sys/SharedMemory.h"

namespace corlane {

namespace {
std::atomic<int64_t> GLiveConnections{0};
constexpr int64_t kStreamFileLimit = 65536;  // files up to this size go as a stream
constexpr int64_t kMaxMemSend = 1ll << 30;   // one send of a memory item
using TConnRef = TRef<TNetIOHandler>;
}  // namespace

/// The connection's section for one scope (see lock/unlock).
class TNetIOHandler::THold {
 public:
  explicit THold(TNetIOHandler* h) : FH(h), FLh(h->lock()) {}
  ~THold() { FH->unlock(FLh); }
  THold(const THold&) = delete;
  THold& operator=(const THold&) = delete;

 private:
  TNetIOHandler* FH;
  // 1 for the hold that entered the section and must leave it, 0 for a nested hold on the same
  // thread, which gives back just its reference.
  int FLh;
};

TNetIOHandler::TNetIOHandler(TNetWorkEngine& ANetWorkEngine, int ASocket, TNetSocketType AsocketType)
    : FSocketType(AsocketType),
      FNetWorkEngine(ANetWorkEngine),
      FEngine(ANetWorkEngine.CompletionPortEngine()),
      FGuid(NewGuidString()),
      FLastActive(GetTickMs()),
      FChunkedBuffer(&ANetWorkEngine.ChunkPool()) {
  GLiveConnections.fetch_add(1);
  TimeOut.store(ANetWorkEngine.Settings().IdleTimeOut);
  FCore = std::make_unique<TNetSocketCore>(FEngine.Context(), ASocket);
  std::error_code ec;
  FCore->Socket.set_option(asio::ip::tcp::no_delay(true), ec);
  // A peer that has already gone makes this fail; the host then stays empty and the port 0, and
  // construction goes on.
  auto peer = FCore->Socket.remote_endpoint(ec);
  if (!ec) {
    FRemoteHost = peer.address().to_string();
    FRemotePort = peer.port();
  }
  FReadHandler = std::make_unique<TNetIOEventHandler>(*FCore, *this, AsocketType, [this](uint32_t n) { OnReadTransferred(n); });
  FWriteHandler = std::make_unique<TNetIOEventHandler>(*FCore, *this, AsocketType, [this](uint32_t n) { OnWriteTransferred(n); });
  FEngine.Bind(this);
  // Comes last because the watcher's timer may call Close from now on, and the close step uses
  // both handlers.
  ANetWorkEngine.Watch().AddWatch(this);
}

TNetIOHandler::TNetIOHandler(TNetWorkEngine& ANetWorkEngine, TNetUDTSocket* ASocket)
    : FSocketType(TNetSocketType::udt),
      FNetWorkEngine(ANetWorkEngine),
      FEngine(ANetWorkEngine.CompletionPortEngine()),
      FGuid(NewGuidString()),
      FLastActive(GetTickMs()),
      FChunkedBuffer(&ANetWorkEngine.ChunkPool()),
      FUdt(ASocket),
      FUDPRecvBuffer(65535) {
  if (!ASocket) RaiseError("TNetIOHandler: no UDT socket");
  // Counted after the null check: the destructor, which subtracts, does not run for an object
  // whose constructor raised.
  GLiveConnections.fetch_add(1);
  TimeOut.store(ANetWorkEngine.Settings().IdleTimeOut);
  FRemoteHost = IPToStr(ASocket->RemoteIP());
  FRemotePort = ASocket->RemotePort();
  FReadHandler = std::make_unique<TNetIOEventHandler>(*ASocket, *this, [this](uint32_t n) { OnReadTransferred(n); });
  FWriteHandler = std::make_unique<TNetIOEventHandler>(*ASocket, *this, [this](uint32_t n) { OnWriteTransferred(n); });
  FUdpHandler = std::make_unique<TNetIOEventHandler>(*ASocket, *this, [this](uint32_t n) { OnUdpTransferred(n); });
  FEngine.Bind(this);
  ANetWorkEngine.Watch().AddWatch(this);
}

TNetIOHandler::~TNetIOHandler() {
  if (OnFree) {
    // An exception leaving a destructor would end the process, so a failing OnFree is logged
    // instead.
    try {
      OnFree(this);
    } catch (const std::exception& e) {
      SysLog().LogByTime(std::string("TNetIOHandler.OnFree Error:") + e.what());
    }
  }
  FEngine.Unbind(this);
  FReadHandler.reset();
  FWriteHandler.reset();
  FUdpHandler.reset();
  // Released after the handlers, which hold a plain pointer to this socket.
  if (FUdt) FUdt->Release();
  GLiveConnections.fetch_sub(1);
}

int64_t TNetIOHandler::LiveCount() { return GLiveConnections.load(); }

int TNetIOHandler::AddRef() { return FRefCount.fetch_add(1) + 1; }

int TNetIOHandler::Release() {
  // The result comes from the atomic step itself, so one thread alone sees 0 and deletes. It is
  // kept in a local because the object is gone by the return.
  const int n = FRefCount.fetch_sub(1) - 1;
  if (n < 0) {
    std::fprintf(stderr, "TNetIOHandler.Release: reference count below zero\n");
    std::abort();
  }
  if (n == 0) delete this;
  return n;
}

int TNetIOHandler::lock() {
  // Taken before waiting on the section, so the connection cannot be destroyed while this thread
  // is blocked there.
  AddRef();
  // Only this thread ever stores its own id, so a match proves that it holds the section; locking
  // the mutex a second time would be undefined.
  if (FOwner.load() == std::this_thread::get_id()) return 0;
  FSection.lock();
  FOwner.store(std::this_thread::get_id());
  return 1;
}

void TNetIOHandler::unlock(int lh) {
  if (lh) {
    // Cleared while the mutex is still held; done later, it could wipe the id of the next owner.
    // Release follows the unlock because it may destroy the mutex.
    FOwner.store(std::thread::id());
    FSection.unlock();
  }
  Release();
}

int64_t TNetIOHandler::LastActive() const {
  // The stamp moves only on completions, so a long file send would look idle. Returning the
  // present time keeps the watcher from closing it.
  if (FWriteHandler && FActive.load() && FWriteHandler->SendingFile()) return GetTickMs();
  return FLastActive.load();
}

int64_t TNetIOHandler::BufferedBytes() {
  THold g(this);
  return FChunkedBuffer.Size();
}

bool TNetIOHandler::SocketHasInput() {
  THold g(this);
  if (!FActive.load()) return true;
  if (!FCore) return false;  // UDT: its engine reports the end
  char b = 0;
  // MSG_PEEK leaves the byte for the next receive and MSG_DONTWAIT keeps the call from blocking
  // under the section.
  const ssize_t n = ::recv(FCore->Socket.native_handle(), &b, 1, MSG_PEEK | MSG_DONTWAIT);
  // 1 is a waiting byte and 0 the peer's end of stream; both count as input.
  if (n >= 0) return true;
  return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

// ---- events ----

template <class F>
void TNetIOHandler::DeliverEvent(F&& Call) {
  if (MainTrddNotify) {
    // Call runs after this frame is gone, which is why the callers capture the line, pointer or
    // tag by value.
    FNetWorkEngine.Transmitter().Transfer(
        MakeDispatch([ref = TConnRef::Share(this), c = std::forward<F>(Call)]() mutable { c(); }), false);
    return;
  }
  // On this thread: the caller's hold is dropped while the event runs, so that its handler
  // may read and write on this connection.
  TConnRef ref = TConnRef::Share(this);
  const bool held = FOwner.load() == std::this_thread::get_id();
  if (held) {
    // Raised before the section is left, so that a close on another thread sees the running event
    // and puts off its notification.
    FDataNotifying.fetch_add(1);
    FOwner.store(std::thread::id());
    // One unlock is enough however deep the holds nest, since only the outermost locked. Those
    // holds expect the section back, hence the lock after the event.
    FSection.unlock();
  }
  try {
    Call();
  } catch (const std::exception& e) {
    SysLog().LogByTime(std::string("TNetIOHandler event Error:") + e.what());
  }
  if (held) {
    FSection.lock();
    FOwner.store(std::this_thread::get_id());
    // A close that came during the event gave up in DoCloseStep; the last event to end takes it up
    // again.
    if (FDataNotifying.fetch_sub(1) == 1 && !FActive.load()) CloseStep();
  }
}

// ---- reading ----

void TNetIOHandler::ApplyReadResult(TNetChunkGetState State) {
  if (State == TNetChunkGetState::ncgsPending)
    StartReceive();
  else if (State == TNetChunkGetState::ncgsFailed)
    Close();
}

void TNetIOHandler::StartReceive() {
  if (!FActive.load()) return;
  // Input is later given only a byte count, so the data must land exactly where the chunked buffer
  // says here.
  if (FChunkedBuffer.IsBufferFilter()) {
    FReadHandler->Recv(FChunkedBuffer.BufferFilter_Buffer(), FChunkedBuffer.BufferFilter_BufferSize());
  } else {
    TChunck* c = FChunkedBuffer.GetChunk();
    FReadHandler->Recv(c->Buf(), c->BufSize());
  }
}

void TNetIOHandler::ReadLine(int32_t MaxSize, bool WithEof) {
  THold g(this);
  if (!FActive.load() || Closing()) return;
  ApplyReadResult(FChunkedBuffer.GetLine(
      [this](const std::string& Line) {
        DeliverEvent([this, Line] {
          if (TIOLinePrepared h = OnLine) h(this, Line);
        });
      },
      MaxSize, WithEof));
}

void TNetIOHandler::ReadStream(TSharedMemory* Stream, int64_t Count) {
  THold g(this);
  if (!FActive.load() || Closing()) return;
  ApplyReadResult(FChunkedBuffer.GetStream(
      [this](TSharedMemory* s) {
        DeliverEvent([this, s] {
          if (TIOStreamPrepared h = OnStream) h(this, s);
        });
      },
      Stream, Count, 0));
}

void TNetIOHandler::ReadStreamAny(TSharedMemory* Stream, int32_t MaxCount) {
  THold g(this);
  if (!FActive.load() || Closing()) return;
  ApplyReadResult(FChunkedBuffer.GetStream(
      [this](TSharedMemory* s) {
        DeliverEvent([this, s] {
          if (TIOStreamPrepared h = OnStream) h(this, s);
        });
      },
      Stream, 0, MaxCount));
}

// Nothing here takes ownership of Buffer; the caller keeps it valid until OnBuffer or OnClose.
void TNetIOHandler::ReadBuffer(void* Buffer, int32_t Count) {
  THold g(this);
  if (!FActive.load() || Closing()) return;
  ApplyReadResult(FChunkedBuffer.GetBuffer(
      [this](void* b, int32_t n) {
        DeliverEvent([this, b, n] {
          if (TIOBufferPrepared h = OnBuffer) h(this, b, n);
        });
      },
      Buffer, Count, 0));
}

void TNetIOHandler::ReadBufferAny(void* Buffer, int32_t MaxCount) {
  THold g(this);
  if (!FActive.load() || Closing()) return;
  ApplyReadResult(FChunkedBuffer.GetBuffer(
      [this](void* b, int32_t n) {
        DeliverEvent([this, b, n] {
          if (TIOBufferPrepared h = OnBuffer) h(this, b, n);
        });
      },
      Buffer, 0, MaxCount));
}

void TNetIOHandler::OnReadTransferred(uint32_t Transferred) {
  THold g(this);
  FLastActive.store(GetTickMs());
  // Calls CloseStep and not Close: after an earlier Close, FClosing is above 0 and Close would do
  // nothing, though this may be the completion the close is waiting for.
  if (!FActive.load() || Transferred == 0) {
    CloseStep();
    return;
  }
  FTotalReadBytes.fetch_add(Transferred);
  try {
    ApplyReadResult(FChunkedBuffer.Input(Transferred));
  } catch (const std::exception& e) {
    SysLog().LogByTime(std::string("TNetIOHandler read Error:") + e.what());
    Close();
  }
}

// ---- writing ----

void TNetIOHandler::AppendItem(std::unique_ptr<TNetBufferBase> Item) {
  if (!FActive.load() || Closing()) return;
  // A user tag carries no bytes, so it is let through where other empty items are dropped.
  if (Item->BufferType() != TNetBufferType::nbtUserTag && Item->Size() <= 0) return;
  FSendCacheSize.fetch_add(Item->Size());
  FSendBuffers.AddBuffer(std::move(Item));
  // With a send in flight its completion pumps the queue. WriteStr followed by WriteUserTag thus
  // starts one send, and the tag waits behind it.
  if (!FSendInFlight) PumpQueue();
}

void TNetIOHandler::SendHead() {
  TNetBufferBase* h = FSendBuffers.Current();
  // Set before the send starts, so that any write made meanwhile queues up instead of sending the
  // same head twice.
  FSendInFlight = h->BufferType() != TNetBufferType::nbtUserTag;
  switch (h->BufferType()) {
    case TNetBufferType::nbtStream: {
      uint32_t cnt = 0;
      const uint8_t* p = static_cast<TNetBufferStream*>(h)->ReadBuffer(cnt);
      FWriteHandler->Send(p, cnt);
      break;
    }
    case TNetBufferType::nbtShareMem: {
      auto* m = static_cast<TNetBufferShareMem*>(h);
      // The cap of 1073741824 bytes also keeps the cast to 32 bits from truncating. A 3 GiB item
      // needs at least three sends, each completion trimming the head before the next.
      FWriteHandler->Send(m->Buf(), static_cast<uint32_t>(std::min(m->Size(), kMaxMemSend)));
      break;
    }
    case TNetBufferType::nbtSharedBuffer: {
      auto* b = static_cast<TNetBufferSharedBuffer*>(h);
      FWriteHandler->Send(b->Buf(), static_cast<uint32_t>(b->Size()));
      break;
    }
    case TNetBufferType::nbtFile: {
      auto* f = static_cast<TNetBufferFile*>(h);
      FWriteHandler->SendFile(f->hFile(), f->Offset(), f->Size());
      break;
    }
    case TNetBufferType::nbtUserTag:
      break;
  }
}

void TNetIOHandler::PumpQueue() {
  // Both conditions are tested again on each round because a tag's event runs outside the section:
  // its handler may have started a send or closed the connection.
  while (FActive.load() && !FSendInFlight) {
    TNetBufferBase* h = FSendBuffers.Current();
    if (!h) return;
    if (h->BufferType() == TNetBufferType::nbtUserTag) {
      auto* t = static_cast<TNetBufferUserTag*>(h);
      // Copied out because the item is deleted before the event. Were it still queued while the
      // section is open, another call could deliver the same tag again.
      const int32_t tag = t->UserTag();
      const bool system = t->IsSystem();
      FSendBuffers.DelCurrent();
      if (!system) {
        DeliverEvent([this, tag] {
          if (TOnUserTagNotify h = OnUserTag) h(this, tag);
        });
      } else if (tag == 0) {
        // This is the mark left by CloseGraceful; everything queued ahead of it has been sent.
        Close();
        return;
      }
      continue;
    }
    if (h->Size() <= 0) {
      FSendBuffers.DelCurrent();
      continue;
    }
    SendHead();
    return;
  }
}

void TNetIOHandler::OnWriteTransferred(uint32_t Transferred) {
  THold g(this);
  FLastActive.store(GetTickMs());
  FSendInFlight = false;
  if (!FActive.load() || Transferred == 0) {
    CloseStep();
    return;
  }
  FSendCacheSize.fetch_sub(Transferred);
  FTotalWriteBytes.fetch_add(Transferred);
  try {
    if (TNetBufferBase* h = FSendBuffers.Current()) {
      if (h->BufferType() == TNetBufferType::nbtStream) FCurrentStreamWrited.fetch_add(Transferred);
      // A partial send keeps its item: of 1000 bytes with 400 transferred, 600 remain at the head
      // and PumpQueue sends those next.
      h->Extract(Transferred);
      if (h->Size() <= 0) FSendBuffers.DelCurrent();
    }
    PumpQueue();
  } catch (const std::exception& e) {
    SysLog().LogByTime(std::string("TNetIOHandler write Error:") + e.what());
    Close();
  }
}

void TNetIOHandler::WriteMem(TSharedMemory* Mem, int64_t Count) {
  if (!Mem) return;
  THold g(this);
  AppendItem(std::make_unique<TNetBufferShareMem>(Mem, Count));
}

void TNetIOHandler::WriteBuffer(const void* Buffer, int32_t Count) {
  if (Count <= 0) return;
  TSharedMemory* m = new TSharedMemory();
  m->Write(Buffer, static_cast<size_t>(Count));
  WriteMem(m, 0);
  // Gives up the creating reference; from here the block lives on the queued item's own, or is
  // freed if the write was refused.
  m->Release();
}

void TNetIOHandler::WriteStr(const std::string& Str) {
  if (!Str.empty()) WriteBuffer(Str.data(), static_cast<int32_t>(Str.size()));
}

void TNetIOHandler::WriteLine(const std::string& Str) { WriteStr(Str + "\r\n"); }

void TNetIOHandler::WriteStream(std::unique_ptr<TStream> AStream, int64_t AOffset, int64_t ACount) {
  if (!AStream) return;
  THold g(this);
  if (!FActive.load() || Closing()) return;  // the stream is freed all the same
  AppendItem(std::make_unique<TNetBufferStream>(std::move(AStream), AOffset, ACount));
}

void TNetIOHandler::WriteFile(const std::string& AFileName, int64_t AOffset, int64_t ACount, bool ForceStream) {
  THold g(this);
  if (!FActive.load() || Closing()) return;
  try {
    // The size of the whole file decides, not ACount: over TCP, 65536 bytes still go as a stream
    // and 65537 as a file item. UDT has to stream because its handler refuses SendFile.
    if (ForceStream || FSocketType == TNetSocketType::udt || FileSizeOf(AFileName) <= kStreamFileLimit)
      WriteStream(std::make_unique<TFileStream>(AFileName, TFileStream::TMode::OpenRead), AOffset, ACount);
    else
      AppendItem(std::make_unique<TNetBufferFile>(AFileName, AOffset, ACount));
  } catch (const std::exception& e) {
    SysLog().LogByTime(std::string("TNetIOHandler.WriteFile Error:") + e.what());
    Close();
  }
}

void TNetIOHandler::WriteSharedBuffer(const void* SharedBuffer, int32_t Count, int32_t Offset) {
  if (!SharedBuffer) return;
  THold g(this);
  AppendItem(std::make_unique<TNetBufferSharedBuffer>(SharedBuffer, Count, Offset));
}

void TNetIOHandler::WriteUserTag(int32_t Tag) {
  THold g(this);
  AppendItem(std::make_unique<TNetBufferUserTag>(Tag));
}

void TNetIOHandler::ResetCurrentStreamWrited() { FCurrentStreamWrited.store(0); }

// ---- raw datagrams (UDT) ----

void TNetIOHandler::UdpSend(const void* Buffer, int32_t Count) {
  THold g(this);
  if (!FUdpHandler) RaiseError("TNetConnectionEventHandler.UpdSend not support in TCP Socket");
  if (FActive.load()) FUdpHandler->UdpSend(Buffer, static_cast<uint32_t>(Count));
}

void TNetIOHandler::UdpRecv() {
  THold g(this);
  if (!FUdpHandler) RaiseError("TNetConnectionEventHandler.UdpRecv not support in TCP Socket");
  if (FActive.load() && !Closing()) FUdpHandler->UdpRecv(FUDPRecvBuffer.data(), static_cast<uint32_t>(FUDPRecvBuffer.size()));
}

void TNetIOHandler::SetUdpDebugTag(int32_t Tag) {
  if (FUdt) FUdt->DebugTag = Tag;
}

void TNetIOHandler::OnUdpTransferred(uint32_t Transferred) {
  THold g(this);
  FLastActive.store(GetTickMs());
  if (!FActive.load() || Transferred == 0) {
    CloseStep();
    return;
  }
  // The datagram stays in FUDPRecvBuffer, which the next UdpRecv reuses, so a handler reads it
  // before asking for another. No further receive is started here.
  FUDPDataLen.store(static_cast<int32_t>(Transferred));
  DeliverEvent([this] {
    if (TIONotify h = OnUdpData) h(this);
  });
}

// ---- closing ----

void TNetIOHandler::Close() {
  // The first caller gets 0 and starts the close; later ones only raise the count. Closing() is
  // true from this moment, so new reads and writes are ignored even before the socket is shut.
  if (FClosing.fetch_add(1) == 0) CloseStep();
}

void TNetIOHandler::CloseGraceful() {
  THold g(this);
  if (!FActive.load()) return;
  // The mark is queued directly and FClosing stays 0, so later writes are still accepted, but they
  // lie behind the mark and are not sent.
  if (FSendBuffers.BufferCount() == 0)
    Close();
  else
    FSendBuffers.AddBuffer(std::make_unique<TNetBufferUserTag>(0, true));
}

void TNetIOHandler::CloseStep() {
  THold g(this);
  if (FUdt) {
    // The UDT socket locks itself and only posts its completions: no strand to go through.
    if (FReadHandler) DoCloseStep();
    return;
  }
  if (!FCore) return;  // the engine is gone
  // Runs at once when already on the strand, where the nested hold is harmless, and is posted
  // otherwise.
  asio::dispatch(FCore->Strand, [this, ref = TConnRef::Share(this)] { DoCloseStep(); });
}

// May run several times: the first pass shuts the socket, later ones only check whether the last
// operation or event has ended.
void TNetIOHandler::DoCloseStep() {
  THold g(this);
  if (!FCore && !FUdt) return;
  if (FActive.exchange(false)) {
    if (FUdt) {
      TNetUDTSocket::CloseSocket(FUdt);
      FUdpHandler->SetActive(false);
    } else {
      std::error_code ec;
      FCore->Socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
      FCore->Socket.close(ec);
    }
    FReadHandler->SetActive(false);
    FWriteHandler->SetActive(false);
  }
  // Closing with a receive pending returns here; that receive then completes, OnReadTransferred
  // calls CloseStep again, and the next pass gets through.
  if (FReadHandler->Pending() || FWriteHandler->Pending() || (FUdpHandler && FUdpHandler->Pending()) || FDataNotifying.load() > 0)
    return;
  int32_t expected = 0;
  // Only one pass can turn 0 into 1, so the creation reference is given up once, whether here or
  // in EngineGone.
  if (!FClosed.compare_exchange_strong(expected, 1)) return;
  // The creation reference travels with the notification (released even if it never runs).
  auto notify = [ref = TConnRef::Adopt(this)] {
    ref->DoClosed();
    // A copy runs: the handler may rebind or clear the event.
    TIONotify handler = ref->OnClose;
    if (handler) handler(ref.get());
  };
  if (MainTrddNotify || CloseMainTrdNotify)
    FNetWorkEngine.Transmitter().Transfer(MakeDispatch(std::move(notify)), false);
  else
    FEngine.Post(std::move(notify));
}

void TNetIOHandler::EngineGone() {
  THold g(this);
  // Set before the handlers are dropped: reads and writes test it under the section and so never
  // reach a null handler.
  FActive.store(false);
  FClosing.fetch_add(1);
  if (FUdt) {
    // Its completions still come from the UDT engine's worker: the handlers stay.
    TNetUDTSocket::CloseSocket(FUdt);
  } else {
    // The handlers were built over *FCore, so they go before it.
    FReadHandler.reset();
    FWriteHandler.reset();
    FCore.reset();  // closes the socket while its io_context exists
  }
  int32_t expected = 0;
  // Cannot destroy the connection here, as the hold above has its own reference and drops it after
  // leaving the section.
  if (FClosed.compare_exchange_strong(expected, 1)) Release();  // no notification will come
}

}  // namespace corlane
