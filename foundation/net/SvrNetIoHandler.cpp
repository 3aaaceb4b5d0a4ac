/*
 * Runs one TCP connection on its engine's worker. Reads are steps over a chunk buffer that either
 * use bytes already received or ask the socket for more. Writes are items queued under
 * FWriteSection; one send is in flight at a time, and its completion strips what went out and
 * issues the next round, which keeps the queue's order. A reference count governs the object's
 * life. Closing shuts the socket down and posts OnClose, while the descriptor itself is closed
 * later by CloseSocket or EngineGone.
 */
#include "net/SvrNetIoHandler.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "base/Identifiers.h"
#include "log/SysLog.h"
#include "net/AcceptHeadroom.h"
#include "net/Chunk.h"
#include "net/NetBufferItems.h"
#include "net/NetRuntime.h"
#include "sys/SharedMemory.h"

namespace {

constexpr size_t kMaxGather = 64;             // asio sends at most 64 buffers at once
// A threshold, not a cap: it is tested after an item has been added, so a gathered send can exceed
// it by its last item.
constexpr int64_t kMaxGatherBytes = 0x80000;  // 524288

// The connections whose first write came during the read event running on this worker: their
// sends are issued when the event ends, so what one event queues for a connection leaves in one
// gathered send.
struct TWriteBatch {
  const TSvrCompletionPortEngine* Engine = nullptr;
  std::vector<TRef<TSvrNetIoHandler>> Conns;
};
// Null outside a read event. Being per thread it needs no lock.
thread_local TWriteBatch* tWriteBatch = nullptr;
// The list of the last batch, empty, kept for its capacity.
thread_local std::vector<TRef<TSvrNetIoHandler>> tSpareConns;
// The items a send completion takes off the queue, kept for its capacity.
thread_local TNetBufferList tFreedItems;

void AddressOf(const sockaddr_in& a, std::string& host, int& port) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  host = text;
  port = ntohs(a.sin_port);
}

}  // namespace

// Takes over ASocket only on success; on failure it throws and the caller still owns the
// descriptor. FBindings is held as a shared pointer so that the destructor can lock it even after
// the engine has gone.
TSvrNetIoHandler::TSvrNetIoHandler(TSvrCompletionPortEngine& AEventEngine, int ASocket, const std::string& Context)
    : EventEngine(AEventEngine),
      FBindings(AEventEngine.Bindings()),
      FAsioSocket(std::in_place, AEventEngine.Context()),
      FSocket(ASocket),
      FLogSocket(ASocket),
      FGuid(NewGuidString()),
      FReadHandler(
          *FAsioSocket, AEventEngine, this, [this](uint32_t n) { OnReadCompleted(n); },
          [this](bool& ok) { ok = !isClosing() && FReadHandler.Active(); }, true),
      FWriteHandler(
          *FAsioSocket, AEventEngine, this, [this](uint32_t n) { OnSendCompleted(n); },
          [this](bool& ok) { ok = !isClosing() && FWriteHandler.Active() && CanWriteNow(); }, false),
      FMaxSendQueue(NetSettings().MaxSendQueueBytes),
      FContext(Context) {
  try {
    asio::error_code ec;
    FAsioSocket->assign(asio::ip::tcp::v4(), ASocket, ec);
    if (!ec) FAsioSocket->native_non_blocking(true, ec);
    if (ec) RaiseError("bind to engine: " + ec.message());
    // Small request and answer packets: no Nagle wait for the peer's delayed acknowledgement.
    int one = 1;
    ::setsockopt(ASocket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // A failed lookup is not an error here; the address fields just keep their initial values.
    if (::getsockname(ASocket, reinterpret_cast<sockaddr*>(&a), &len) == 0) AddressOf(a, FHost, FPort);
    len = sizeof a;
    if (::getpeername(ASocket, reinterpret_cast<sockaddr*>(&a), &len) == 0) AddressOf(a, FRemoteHost, FRemotePort);
    {
      // Test and insert share one lock, so the engine either finds this object in Bound or has
      // already set Gone and the constructor fails.
      std::lock_guard g(FBindings->Lock);
      if (FBindings->Gone) RaiseError("engine closed");
      FBindings->Bound.insert(this);
    }
    try {
      SvrNetIoWatchor().AddIO(this);
    } catch (...) {
      // A throwing constructor runs no destructor, so the entry in Bound has to be taken out by
      // hand or it would dangle.
      std::lock_guard g(FBindings->Lock);
      FBindings->Bound.erase(this);
      throw;
    }
  } catch (const std::exception& e) {
    SysLog().LogByTime(fmt::format(
        "[FATAL] Exception in TSvrNetIoHandler.Create for Socket {}: {}. The socket will NOT be handled.", ASocket, e.what()));
    // Not open means that assign failed and asio does not hold the descriptor. Otherwise it is
    // released, because destroying FAsioSocket would close it.
    if (FAsioSocket->is_open()) {
      asio::error_code ec;
      (void)FAsioSocket->release(ec);  // the caller keeps the socket it gave
    }
    throw;
  }
}

TSvrNetIoHandler::~TSvrNetIoHandler() {
  std::lock_guard g(FBindings->Lock);
  if (!FBindings->Gone) FBindings->Bound.erase(this);
}

void TSvrNetIoHandler::EngineGone() {
  // The number is reported before it is overwritten with -1. A later CloseSocket finds FAsioSocket
  // empty and skips the close.
  AcceptHeadroom().Closed(FSocket.load());
  FAsioSocket.reset();  // closes it while its io_context exists
  FSocket.store(-1);
}

// ---- life ----

int TSvrNetIoHandler::AddRef() { return FRefCnt.fetch_add(1) + 1; }

int TSvrNetIoHandler::Release() {
  // fetch_sub gives the old count, so of two threads releasing a count of 2 one sees 1 and the
  // other 0, and just the latter deletes.
  int n = FRefCnt.fetch_sub(1) - 1;
  if (n < 0) {
    std::fprintf(stderr, "TSvrNetIoHandler.Release: reference count below zero\n");
    std::abort();
  }
  if (n == 0) {
    SysLog().LogByTime(fmt::format("[{}] NetIO Address:{} , Socket:{} 彻底销毁(Release) TO Destroy,Because of the RefCnt:{}",
                                   FContext, reinterpret_cast<uintptr_t>(this), FLogSocket.load(), n));
    // OnFree runs at count zero: an AddRef and Release pair on this object inside it would reach
    // zero again and delete it a second time.
    if (OnFree) {
      try {
        OnFree(this);
      } catch (const std::exception& e) {
        SysLog().LogByTime(std::string("TSvrNetIoHandler.OnFree Error: ") + e.what());
      }
    }
    delete this;
  }
  return n;
}

void TSvrNetIoHandler::Close() {
  // What an event queued before closing goes to the socket first, as if it had been sent at once.
  if (FSendDeferred.load() && EventEngine.IsWorkThread()) FlushQueued();
  // The flush has to come before this counter rises, since the write handler's check refuses to
  // send once isClosing holds.
  if (FCloseing.fetch_add(1) == 0) CloseStep();
}

void TSvrNetIoHandler::CloseGraceful() {
  bool now = false;
  {
    // With data queued, a system tag of value 0 goes behind it, and OnSendCompleted closes on
    // reaching it. With an empty queue no completion would come, so Close is called directly,
    // after the lock is dropped because it can lead to FlushQueued, which takes the same lock.
    std::lock_guard g(FWriteSection);
    if (isClosing()) return;
    if (FSendBuffers.BufferCount() > 0)
      FSendBuffers.AddBuffer(new TNetBufferUserTag(0, true));
    else
      now = true;
  }
  if (now) Close();
}

void TSvrNetIoHandler::CloseStep() {
  // Completions come here without going through Close, so the closing mark is raised here too.
  // FClosed then lets one caller through, however many threads close at once.
  FCloseing.fetch_add(1);
  if (FClosed.fetch_add(1) != 0) return;
  int s = FSocket.load();
  if (s >= 0 && !FCloseingSocket.load()) {
    ::shutdown(s, SHUT_RDWR);
    // Shutdown ends the traffic but keeps the descriptor, so its number cannot be reused while
    // operations still refer to it. The stopwatch started here is what SocketDueForClose measures.
    FCloseingSocketStopwatch.Restart();
    FCloseingSocket.store(true);
    FReadHandler.SetActive(false);
    FWriteHandler.SetActive(false);
  }
  // OnClose runs once on the worker; then the "open" reference goes with the event's own.
  auto own = TRef<TSvrNetIoHandler>::Share(this);
  // Adopt takes over a count already held, where Share adds one. Both drop when the lambda is
  // destroyed, also if the engine discards it unrun, so a caller must hold its own reference to
  // use the object after this.
  auto open = TRef<TSvrNetIoHandler>::Adopt(this);
  EventEngine.Post([own = std::move(own), open = std::move(open)] {
    if (own->OnClose) own->OnClose(own.get());
  });
}

void TSvrNetIoHandler::DelayFree(int32_t timeout) {
  // The first call decides: a later one with another timeout changes nothing.
  if (FFreeRefCount.fetch_add(1) != 0) return;
  SvrNetIoWatchor().AddFreeingIO(this, timeout);
}

bool TSvrNetIoHandler::IsTimeOut() {
  // Three limits are tested in turn: idle time, time to pass the check after connecting, and time
  // to complete a packet. The last two are off at 0 or below.
  int64_t elapsed = FActiveStopwatch.ElapsedMilliseconds();
  int32_t limit = FTimeOut.load();
  if (elapsed >= limit) {
    SysLog().LogByTime(fmt::format("[{}]IOAddress={}, Socket:{},IsTimeOut,ElapsedMilliseconds:{} >= {}", FContext,
                                   reinterpret_cast<uintptr_t>(this), FSocket.load(), elapsed, limit));
    return true;
  }
  const int64_t now = NetNowMs();
  const int32_t check = FCheckDeadline.load();
  if (check > 0 && !FIsValidated.load() && now - FBornMs >= check) {
    SysLog().LogByTime(fmt::format("[{}] Socket:{} {}:{} has not passed its check within {} ms of connecting; closed", FContext,
                                   FSocket.load(), RemoteHost(), RemotePort(), check));
    return true;
  }
  const int32_t packetLimit = FMaxPacketTime.load();
  const int64_t begun = FPacketBegunMs.load();
  // A begin time of 0 means that no packet is being timed. This limit catches a peer that sends a
  // byte now and then, which keeps restarting the idle stopwatch: with a limit of 30000 and a
  // packet begun at 1000, it is due from 31000 on.
  if (packetLimit <= 0 || begun == 0) return false;
  elapsed = now - begun;
  if (elapsed < packetLimit) return false;
  SysLog().LogByTime(fmt::format("[{}] Socket:{} {}:{} packet not complete {} ms after its first byte; closed", FContext,
                                 FSocket.load(), RemoteHost(), RemotePort(), elapsed));
  return true;
}

bool TSvrNetIoHandler::SocketDueForClose(int64_t ms) const {
  // Due once ms have passed since the shutdown, provided the socket was not handed on and is not
  // closed yet.
  return FCloseingSocket.load() && !FSocketHanded.load() && FSocket.load() >= 0 &&
         FCloseingSocketStopwatch.ElapsedMilliseconds() >= ms;
}

void TSvrNetIoHandler::PostCloseSocket(TRef<TSvrNetIoHandler> Ref) {
  // Taken as a raw pointer because Ref is moved into the event below.
  TSvrNetIoHandler* io = Ref.get();
  // Under the bindings' lock the engine cannot finish going while the event is posted.
  std::unique_lock g(io->FBindings->Lock);
  if (io->FBindings->Gone) {
    g.unlock();
    return;  // Ref goes here, after the lock: it may be the last
  }
  io->EventEngine.Post([ref = std::move(Ref)] { ref->CloseSocket(); });
}

void TSvrNetIoHandler::SetIsValidated(bool v) {
  // The exchange reports the change from false to true once, even if two threads set it together.
  if (v && !FIsValidated.exchange(true)) AcceptHeadroom().Checked(FSocket.load());
  if (!v) FIsValidated.store(false);
}

void TSvrNetIoHandler::CloseSocket() {
  // Reported while FSocket still has the number; after the -1 the log relies on FLogSocket.
  AcceptHeadroom().Closed(FSocket.load());
  asio::error_code ec;
  if (FAsioSocket) FAsioSocket->close(ec);
  FSocket.store(-1);
  SysLog().LogByTime(fmt::format("[{}]NetIO Address:{},Socket:{}  Will Release in SvrNetIoWatchor.Check.", FContext,
                                 reinterpret_cast<uintptr_t>(this), FLogSocket.load()));
}

void TSvrNetIoHandler::SetSendProgressReport(bool v) {
  // Besides the handlers' reports, this flag makes IssueFrom send one item per round.
  FSendProgressReport.store(v);
  FReadHandler.SetSendProgressReport(v);
  FWriteHandler.SetSendProgressReport(v);
}

// ---- reading ----

void TSvrNetIoHandler::RunRead(TReadStep step) {
  // Reads run on the worker as a loop rather than by recursion. If three lines are buffered and
  // OnLine calls ReadLine each time, the three steps run one after another here without the stack
  // growing.
  if (isClosing()) return;
  if (!EventEngine.IsWorkThread()) {
    EventEngine.Post(
        [ref = TRef<TSvrNetIoHandler>::Share(this), step = std::move(step)]() mutable { ref->RunRead(std::move(step)); });
    return;
  }
  if (FInRead) {  // started by a read event: taken up when the event returns
    // There is one slot: a second read started in the same event replaces the first.
    FNextRead = std::move(step);
    return;
  }
  auto ref = TRef<TSvrNetIoHandler>::Share(this);  // an event may drop the owner's last reference
  FInRead = true;
  while (step) {
    TNetChunkGetState st;
    try {
      st = step();
    } catch (const std::exception& e) {
      SysLog().LogByTime(fmt::format("[{}] Socket:{} read error: {}", FContext, FLogSocket.load(), e.what()));
      st = TNetChunkGetState::ncgsFailed;
    }
    step = nullptr;
    if (st == TNetChunkGetState::ncgsFailed) {
      Close();
    } else if (st == TNetChunkGetState::ncgsPending) {
      // The step is not kept while bytes are awaited; the chunk buffer carries the request on, and
      // OnReadCompleted resumes it through Input.
      IssueRecv();
    } else if (FNextRead && !isClosing()) {
      step = std::move(FNextRead);
    }
    // A moved-from std::function has no guaranteed state, so the slot is emptied explicitly.
    FNextRead = nullptr;
  }
  FInRead = false;
}

void TSvrNetIoHandler::IssueRecv() {
  if (FChunkedBuffer.IsBufferFilter()) {
    FReadHandler.Recv(FChunkedBuffer.BufferFilter_Buffer(), FChunkedBuffer.BufferFilter_BufferSize());
  } else {
    TChunck* c = FChunkedBuffer.GetChunk();
    FReadHandler.Recv(c->Buf(), c->BufSize());
  }
}

void TSvrNetIoHandler::OnReadCompleted(uint32_t n) {
  FActiveStopwatch.Restart();
  // Zero bytes means the peer ended the stream or the receive failed.
  if (n == 0 || isClosing()) return CloseStep();
  // Already inside a batch on this thread: the outer event does the flushing.
  if (tWriteBatch) return RunRead([this, n] { return FChunkedBuffer.Input(n); });
  TWriteBatch batch{&EventEngine, std::move(tSpareConns)};
  tWriteBatch = &batch;
  struct TFlushAtEnd {
    TWriteBatch& B;
    ~TFlushAtEnd() {
      // Cleared first, so that a write started during the flush is issued directly instead of
      // growing the list being walked. As a destructor this also runs when the event throws.
      tWriteBatch = nullptr;
      for (auto& c : B.Conns) c->FlushQueued();
      B.Conns.clear();
      tSpareConns = std::move(B.Conns);
    }
  } flush{batch};
  RunRead([this, n] { return FChunkedBuffer.Input(n); });
}

void TSvrNetIoHandler::ReadLine(int32_t MaxSize, bool WithEof) {
  RunRead([this, MaxSize, WithEof] {
    return FChunkedBuffer.GetLine(
        [this](const std::string& l) {
          if (OnLine) OnLine(this, l);
        },
        MaxSize, WithEof);
  });
}

void TSvrNetIoHandler::ReadStream(TSharedMemory* stream, int64_t count) {
  RunRead([this, stream, count] {
    // GetStream gets an exact count here but 0 plus a maximum from ReadStreamAny, so a count of 0
    // must be answered before it is mistaken for that form.
    if (count <= 0) {  // nothing to wait for
      if (OnStream) OnStream(this, stream);
      return TNetChunkGetState::ncgsAvailable;
    }
    return FChunkedBuffer.GetStream(
        [this](TSharedMemory* s) {
          if (OnStream) OnStream(this, s);
        },
        stream, count, 0);
  });
}

void TSvrNetIoHandler::ReadStreamAny(TSharedMemory* stream, int32_t MaxCount) {
  RunRead([this, stream, MaxCount] {
    return FChunkedBuffer.GetStream(
        [this](TSharedMemory* s) {
          if (OnStream) OnStream(this, s);
        },
        stream, 0, MaxCount);
  });
}

void TSvrNetIoHandler::ReadBuffer(void* Buffer, int32_t count) {
  // Buffer is captured as a bare pointer and the step may run later, so the memory has to stay
  // valid until OnBuffer.
  RunRead([this, Buffer, count] {
    return FChunkedBuffer.GetBuffer(
        [this](void* b, int32_t c) {
          if (OnBuffer) OnBuffer(this, b, c);
        },
        Buffer, count, 0);
  });
}

void TSvrNetIoHandler::ReadBufferAny(void* Buffer, int32_t MaxCount) {
  RunRead([this, Buffer, MaxCount] {
    return FChunkedBuffer.GetBuffer(
        [this](void* b, int32_t c) {
          if (OnBuffer) OnBuffer(this, b, c);
        },
        Buffer, 0, MaxCount);
  });
}

void TSvrNetIoHandler::ReadSharedStreamFixSize(TSharedMemory* SharedStream, int32_t count) {
  RunRead([this, SharedStream, count] {
    try {
      // Sized before Memory() is asked for, so the bytes go straight into a block large enough for
      // them. A failure here makes RunRead close the connection.
      SharedStream->SetSize(count);
    } catch (const std::exception& e) {
      SysLog().LogByTime(fmt::format("ReadSharedStreamFixSize: Exception setting size={}, Socket={}, Error={}", count,
                                     FLogSocket.load(), e.what()));
      return TNetChunkGetState::ncgsFailed;
    }
    return FChunkedBuffer.GetBuffer({}, SharedStream->Memory(), count, 0, SharedStream, [this](TSharedMemory* s) {
      if (OnStream) OnStream(this, s);
    });
  });
}

// ---- writing ----

bool TSvrNetIoHandler::Enqueue(std::unique_ptr<TNetBufferBase> item) {
  // An empty item would be a 0-byte send, whose completion reads as a failure.
  if (item->BufferType() != TNetBufferType::nbtUserTag && item->Size() <= 0) return true;
  TNetBufferBase* first = nullptr;
  bool over = false;
  {
    std::lock_guard g(FWriteSection);
    if (isClosing()) return false;
    int64_t mem = item->QueuedMemory();
    int64_t bound = FMaxSendQueue.load();
    // Reaching the bound is allowed, passing it is not: with 900 of 1000 bytes queued, an item of
    // 100 is taken and one of 101 closes the connection. A bound of 0 or less means no limit, and
    // items that report no memory are not held to it.
    if (bound > 0 && mem > 0 && FQueuedMemory.load() + mem > bound) {
      over = true;
    } else {
      FQueuedMemory.fetch_add(mem);
      TNetBufferBase* raw = item.release();
      // A count of 1 means the queue was empty and no send is under way, so this caller starts
      // one. Otherwise the running or already requested send picks the item up.
      if (FSendBuffers.AddBuffer(raw) == 1) first = raw;
    }
  }
  // Logging and closing wait until the lock is released.
  if (over) {
    if (!FOverLogged.exchange(true))
      SysLog().LogByTime(fmt::format("[{}] Socket:{} {}:{} send queue over {} bytes, connection closed", FContext,
                                     FLogSocket.load(), FRemoteHost, FRemotePort, FMaxSendQueue.load()));
    Close();
    return false;
  }
  if (first) StartSend(first);
  return true;
}

// First is used only on the worker, where completions free items. From another thread it may
// already be sent and deleted by the time the post runs, so FlushQueued looks the queue up afresh.
void TSvrNetIoHandler::StartSend(TNetBufferBase* First) {
  if (!EventEngine.IsWorkThread()) {
    // Issued on the worker with whatever has been queued by then.
    EventEngine.Post([ref = TRef<TSvrNetIoHandler>::Share(this)] { ref->FlushQueued(); });
    return;
  }
  if (tWriteBatch && tWriteBatch->Engine == &EventEngine) {
    // Tells Close that queued data still waits for the end of the event.
    FSendDeferred.store(true);
    tWriteBatch->Conns.push_back(TRef<TSvrNetIoHandler>::Share(this));
    return;
  }
  IssueFrom(First, First);
}

void TSvrNetIoHandler::FlushQueued() {
  FSendDeferred.store(false);
  // The completion of the send in flight goes on with whatever is queued, and a second send would
  // overlap it.
  if (FWriteHandler.Pending()) return;
  TNetBufferBase *first, *last;
  {
    std::lock_guard g(FWriteSection);
    FSendBuffers.GetBufferFirstLast(first, last);
  }
  if (first) IssueFrom(first, last);
}

void TSvrNetIoHandler::IssueFrom(TNetBufferBase* First, TNetBufferBase* Last) {
  try {
    // A file is sent alone through SendFile; it cannot join a gathered list.
    if (First->BufferType() == TNetBufferType::nbtFile) {
      auto* f = static_cast<TNetBufferFile*>(First);
      FWriteHandler.SendFile(f->hFile(), f->Offset(), f->Size());
      return;
    }
    // The list points into the items' memory, so they stay queued until OnSendCompleted has
    // counted the bytes as sent.
    std::vector<asio::const_buffer>& list = FWriteHandler.GatherList();
    list.clear();
    int64_t total = 0;
    for (TNetBufferBase* b = First; b; b = b->Next) {
      const uint8_t* p = nullptr;
      uint32_t n = 0;
      switch (b->BufferType()) {
        case TNetBufferType::nbtStream:
          p = static_cast<TNetBufferStream*>(b)->ReadBuffer(n);
          break;
        case TNetBufferType::nbtShareMem:
          p = static_cast<TNetBufferShareMem*>(b)->Buf();
          // Cut to fit n: of 3221225472 bytes this round offers 2147483647, and the remaining
          // 1073741825 follow in later rounds.
          n = static_cast<uint32_t>(std::min<int64_t>(b->Size(), 0x7FFFFFFF));
          break;
        case TNetBufferType::nbtSharedBuffer:
          p = static_cast<TNetBufferSharedBuffer*>(b)->Buf();
          n = static_cast<uint32_t>(b->Size());
          break;
        case TNetBufferType::nbtHeadShareMem: {
          auto* hm = static_cast<TNetBufferHeadShareMem*>(b);
          const std::string_view head = hm->HeadLeft();
          if (!head.empty()) {
            list.emplace_back(head.data(), head.size());
            total += static_cast<int64_t>(head.size());
          }
          int64_t body = 0;
          p = hm->BodyLeft(body);
          // The body is listed below like other items. When just the head is left, p is set merely
          // to pass the null test.
          if (p)
            n = static_cast<uint32_t>(std::min<int64_t>(body, 0x7FFFFFFF));
          else if (!head.empty())
            p = reinterpret_cast<const uint8_t*>(head.data());  // the head alone, already listed (n stays 0)
          break;
        }
        default:
          break;
      }
      if (!p) break;  // a file or a tag: sent by a later round
      if (n > 0) list.emplace_back(p, n);
      total += n;
      // Last is tested before its Next is read, because writers may be appending behind it. The +1
      // leaves room for an item with head and body: at 62 buffers the loop goes on and may reach
      // 64, at 63 it stops. Items of 200000 bytes stop after the third, at 600000.
      if (b == Last || list.size() + 1 >= kMaxGather || total > kMaxGatherBytes || SendProgressReport()) break;
    }
    if (!list.empty()) FWriteHandler.SendGathered();
  } catch (const std::exception& e) {
    SysLog().LogByTime(fmt::format("[{}] Socket:{} send error: {}", FContext, FLogSocket.load(), e.what()));
    Close();
  }
}

void TSvrNetIoHandler::OnSendCompleted(uint32_t n) {
  FActiveStopwatch.Restart();
  if (n == 0 || isClosing()) return CloseStep();
  if (SendProgressReport()) DoSendProgress(n);

  TNetBufferBase *first, *last;
  {
    std::lock_guard g(FWriteSection);
    FSendBuffers.GetBufferFirstLast(first, last);
  }
  // Items from first to last are stable: writers only append behind last.
  uint32_t left = n;
  // Spreads the sent bytes over the items in order: with items of 100 and 300 and n = 250, the
  // first is used up and the second keeps 150.
  for (TNetBufferBase* b = first; b && left > 0; b = b->Next) {
    uint32_t take = static_cast<uint32_t>(std::min<int64_t>(b->Size(), left));
    b->Extract(take);
    left -= take;
    if (b == last) break;
  }

  TNetBufferList freed = std::move(tFreedItems);
  bool closeNow = false;
  {
    std::lock_guard g(FWriteSection);
    for (;;) {
      // Once the sent items are gone, a tag at the head means that everything queued before it
      // went out. Several tags in a row are handled in one pass.
      FSendBuffers.ClearEmptyBuffer(&freed);
      TNetBufferBase* head = FSendBuffers.GetFirst();
      if (!head || head->BufferType() != TNetBufferType::nbtUserTag) break;
      auto* tag = static_cast<TNetBufferUserTag*>(head);
      // The tag is still readable below: it moves to freed and is deleted later by DisposeItems.
      FSendBuffers.RemoveFirst(&freed);
      if (!tag->IsSystem())
        PostUserTag(tag->UserTag());
      else if (tag->UserTag() == 0) {
        closeNow = true;
        break;
      }
    }
    FSendBuffers.GetBufferFirstLast(first, last);
  }
  // Items are unlinked under the lock but destroyed outside it, so writers do not wait for the
  // deletes.
  DisposeItems(freed);
  tFreedItems = std::move(freed);
  if (closeNow) return Close();
  if (first) IssueFrom(first, last);
}

void TSvrNetIoHandler::DisposeItems(TNetBufferList& items) {
  for (TNetBufferBase* b : items) {
    // Gives back what Enqueue added, so an item's QueuedMemory must not change while it is being
    // sent. Tags bypass Enqueue and therefore have to report 0.
    FQueuedMemory.fetch_sub(b->QueuedMemory());
    delete b;
  }
  items.clear();
}

void TSvrNetIoHandler::PostUserTag(int32_t tag) {
  // Posted rather than called, because OnSendCompleted gets here holding FWriteSection and a
  // handler that writes would need that lock.
  EventEngine.Post([ref = TRef<TSvrNetIoHandler>::Share(this), tag] {
    if (ref->OnUserTag) ref->OnUserTag(ref.get(), tag);
  });
}

bool TSvrNetIoHandler::WriteMem(TSharedMemory* Mem, int64_t count) {
  // An early way out that spares building the item; Enqueue repeats the closing test under the
  // lock, and that one decides.
  if (!Mem || isClosing()) return false;
  return Enqueue(std::make_unique<TNetBufferShareMem>(Mem, count));
}

bool TSvrNetIoHandler::WriteHeadAndMem(std::string_view Head, TSharedMemory* Mem) {
  if (isClosing()) return false;
  return Enqueue(std::make_unique<TNetBufferHeadShareMem>(Head, Mem));
}

bool TSvrNetIoHandler::WriteStream(std::unique_ptr<std::istream> Astream, int64_t AOffset, int64_t ACount) {
  if (!Astream || isClosing()) return false;
  return Enqueue(std::make_unique<TNetBufferStream>(std::move(Astream), AOffset, ACount));
}

bool TSvrNetIoHandler::WriteSharedBuffer(const uint8_t* SharedBuffer, int32_t count, int32_t Offset) {
  // An empty count is refused here, whereas WriteBuffer and WriteStr report success for nothing to
  // send.
  if (!SharedBuffer || count <= 0 || isClosing()) return false;
  return Enqueue(std::make_unique<TNetBufferSharedBuffer>(SharedBuffer, count, Offset));
}

bool TSvrNetIoHandler::WriteFile(const std::string& AFileName, int64_t AOffset, int64_t ACount) {
  if (isClosing()) return false;
  std::unique_ptr<TNetBufferFile> item;
  try {
    item = std::make_unique<TNetBufferFile>(AFileName, AOffset, ACount);
  } catch (const std::exception& e) {
    // A file that cannot be opened fails this call alone; the connection stays open.
    return false;  // logged by the item
  }
  return Enqueue(std::move(item));
}

bool TSvrNetIoHandler::WriteFileHandle(int Fd, int64_t AOffset, int64_t ACount) {
  if (isClosing()) return false;
  std::unique_ptr<TNetBufferFile> item;
  try {
    item = std::make_unique<TNetBufferFile>(Fd, AOffset, ACount);
  } catch (const std::exception& e) {
    return false;  // logged by the item
  }
  return Enqueue(std::move(item));
}

bool TSvrNetIoHandler::WriteBuffer(const void* Buffer, size_t count) {
  if (count == 0) return true;
  if (isClosing()) return false;
  // The bytes are copied into a block of their own, so the caller may reuse Buffer on return.
  TSharedMemory* m = new TSharedMemory();
  m->Write(Buffer, count);
  bool ok = WriteMem(m, 0);
  // Drops the creator's reference; the queued item keeps the block alive until it is sent.
  m->Release();
  return ok;
}

bool TSvrNetIoHandler::WriteStr(std::string_view Str) { return Str.empty() || WriteBuffer(Str.data(), Str.size()); }

bool TSvrNetIoHandler::WriteLine(std::string_view Str) {
  std::string s(Str);
  // Text and line end travel as one item, so a write from another thread cannot land between them.
  s += "\r\n";
  return WriteBuffer(s.data(), s.size());
}

void TSvrNetIoHandler::WriteUserTag(int32_t tag) {
  {
    std::lock_guard g(FWriteSection);
    // Behind queued data the tag waits for that data to be sent; with an empty queue no completion
    // would come for it, so the event is posted at once.
    if (FSendBuffers.BufferCount() > 0) {
      FSendBuffers.AddBuffer(new TNetBufferUserTag(tag));
      return;
    }
  }
  PostUserTag(tag);
}

void ReleaseNetIOArray(TNetIOArray& Array) {
  // Gives up one reference per entry, skipping nulls, then empties the array so that a second call
  // releases nothing twice.
  for (TSvrNetIoHandler* io : Array)
    if (io) io->Release();
  Array.clear();
}
