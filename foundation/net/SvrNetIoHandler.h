#pragma once
// TSvrNetIoHandler: one TCP connection on an engine. Reads through the receive
// filters into events, queues writes from any thread and pumps them out one send
// at a time, and manages its life by an intrusive count and a two-step close:
// Close shuts the socket down and posts OnClose once; the watcher closes the
// socket on the engine at least 1000 ms later and drops its reference.
#include <asio/ip/tcp.hpp>
#include <atomic>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/ChunkedBuffer.h"
#include "net/ClientDeadlines.h"
#include "net/IoSession.h"
#include "net/NetBuffersEx.h"
#include "net/NetClock.h"
#include "net/NetEventHandler.h"
#include "net/NetRefTarget.h"
#include "net/SvrCompletionPortEngine.h"
#include "sys/RefCounted.h"

class TSharedMemory;
class TNetBufferBase;

class TSvrNetIoHandler : public TNetRefTarget, private TNetEngineBound {
 public:
  using TNotify = std::function<void(TSvrNetIoHandler* sender)>;
  using TOnLine = std::function<void(TSvrNetIoHandler* sender, const std::string& Line)>;
  using TOnStream = std::function<void(TSvrNetIoHandler* sender, TSharedMemory* stream)>;
  using TOnBuffer = std::function<void(TSvrNetIoHandler* sender, void* Buffer, int32_t count)>;
  using TOnUserTagNotify = std::function<void(TSvrNetIoHandler* sender, int32_t tag)>;

  /// Wraps the connected socket ASocket (the connection owns it from now on) and
  /// registers it with the watcher. Holds one ("open") reference. Any thread.
  TSvrNetIoHandler(TSvrCompletionPortEngine& AEventEngine, int ASocket, const std::string& Context);
  TSvrNetIoHandler(const TSvrNetIoHandler&) = delete;
  TSvrNetIoHandler& operator=(const TSvrNetIoHandler&) = delete;

  // Events: set them before the first read or write; they run on the engine's
  // worker (OnKeepAlive on the watcher thread, OnFree on the thread of the last Release).
  // The watcher reads OnKeepAlive only once KeepAlive is set: set it before SetKeepAlive(true).
  TNotify OnFree, OnClose, OnKeepAlive;
  TOnLine OnLine;
  TOnStream OnStream;
  TOnBuffer OnBuffer;
  TOnUserTagNotify OnUserTag;

  /// Any thread.
  int AddRef() override;
  /// Destroys the connection at 0. Any thread.
  int Release() override;
  void Free() { Release(); }
  int RefCount() const { return FRefCnt.load(); }

  /// Only the first call runs the close step. Any thread.
  void Close();
  /// Sends what is queued, then closes; closes at once with nothing queued. Any thread.
  void CloseGraceful();
  bool IsClosed() const { return FClosed.load() > 0; }
  bool isClosing() const { return FCloseing.load() > 0; }
  /// The first call keeps the connection alive timeout ms longer through the watcher. Any thread.
  void DelayFree(int32_t timeout);
  /// No completed receive or send for timeout ms, or a deadline of SetDeadlines passed;
  /// logged. Any thread (the watcher asks). Not virtual: the watcher may ask while a derived
  /// constructor is still running.
  bool IsTimeOut();
  /// Holds the connection to a client port's deadlines, counted from its construction (the
  /// check) and from each packet's first byte (the packet connections keep it). Any thread.
  void SetDeadlines(const TClientDeadlines& D) {
    FCheckDeadline.store(D.CheckMs);
    FMaxPacketTime.store(D.PacketMs);
  }

  // Reading: each does nothing while closing; the event runs on the worker, possibly
  // within the call. Any thread (calls off the worker are posted to it).
  void ReadLine(int32_t MaxSize, bool WithEof = false);
  void ReadStream(TSharedMemory* stream, int64_t count);
  void ReadStreamAny(TSharedMemory* stream, int32_t MaxCount);
  void ReadBuffer(void* Buffer, int32_t count);
  void ReadBufferAny(void* Buffer, int32_t MaxCount);
  void ReadSharedStreamFixSize(TSharedMemory* SharedStream, int32_t count);

  // Writing: any thread. Empty items are not queued; a write that would pass the
  // send-queue bound closes the connection. False when the write was dropped.
  bool WriteMem(TSharedMemory* Mem, int64_t count = 0);
  /// Head (copied) followed by the whole of Mem (shared, not copied; nil: the head alone),
  /// queued as one item and sent in one gathered send.
  bool WriteHeadAndMem(std::string_view Head, TSharedMemory* Mem);
  bool WriteStream(std::unique_ptr<std::istream> Astream, int64_t AOffset = 0, int64_t ACount = 0);
  bool WriteSharedBuffer(const uint8_t* SharedBuffer, int32_t count, int32_t Offset = 0);
  bool WriteFile(const std::string& AFileName, int64_t AOffset = 0, int64_t ACount = 0);
  /// Exactly ACount bytes from AOffset of the open file Fd, sent by sendfile from a duplicate
  /// of Fd (the caller keeps Fd); a file shorter than the range when sent closes the connection.
  bool WriteFileHandle(int Fd, int64_t AOffset, int64_t ACount);
  bool WriteBuffer(const void* Buffer, size_t count);
  bool WriteStr(std::string_view Str);
  bool WriteLine(std::string_view Str);
  /// OnUserTag(tag) runs on the worker once everything queued before it went to the socket.
  void WriteUserTag(int32_t tag);
  /// The send queue holds exactly one item. Any thread.
  bool CanSend() const { return FSendBuffers.BufferCount() == 1; }

  // Properties.
  int Socket() const { return FSocket.load(); }
  /// The engine whose worker runs this connection's events.
  TSvrCompletionPortEngine& Engine() const { return EventEngine; }
  int LogSocket() const { return FLogSocket.load(); }
  const std::string& Guid() const { return FGuid; }
  const std::string& Context() const { return FContext; }
  const std::string& Host() const { return FHost; }
  int Port() const { return FPort; }
  const std::string& RemoteHost() const { return FRemoteHost; }
  int RemotePort() const { return FRemotePort; }
  int32_t timeout() const { return FTimeOut.load(); }
  void SetTimeout(int32_t ms) { FTimeOut.store(ms); }
  int32_t KeepAliveTime() const { return FKeepAliveTime.load(); }
  void SetKeepAliveTime(int32_t ms) { FKeepAliveTime.store(ms); }
  bool KeepAlive() const { return FKeepAlive.load(); }
  void SetKeepAlive(bool v) { FKeepAlive.store(v); }
  bool SendProgressReport() const { return FSendProgressReport.load(); }
  void SetSendProgressReport(bool v);
  bool IsValidated() const { return FIsValidated.load(); }
  /// True once the peer passed its check: the headroom stops counting it for its address.
  void SetIsValidated(bool v);
  /// Queued memory (not file ranges) past which a write closes the connection; 0: no bound.
  int64_t MaxSendQueueBytes() const { return FMaxSendQueue.load(); }
  void SetMaxSendQueueBytes(int64_t n) { FMaxSendQueue.store(n); }
  int64_t QueuedMemory() const { return FQueuedMemory.load(); }

 protected:
  /// A reading packet's bound (0: none) and the tick of its first byte (0: none reading); the
  /// packet connections keep the tick, IsTimeOut reads them.
  std::atomic<int32_t> FMaxPacketTime{0};
  std::atomic<int64_t> FPacketBegunMs{0};
  /// The check's deadline (0: none), from FBornMs.
  std::atomic<int32_t> FCheckDeadline{0};
  const int64_t FBornMs = NetNowMs();
  /// Only through Release.
  virtual ~TSvrNetIoHandler();
  /// Asked before a send is issued.
  virtual bool CanWriteNow() { return true; }
  /// Count bytes were just sent; only with SendProgressReport.
  virtual void DoSendProgress(uint32_t Count) {}

  TSvrCompletionPortEngine& EventEngine;

 private:
  friend class TSvrNetIoWatchor;
  template <class>
  friend class TUserLock;
  using TReadStep = std::function<TNetChunkGetState()>;

  void RunRead(TReadStep step);
  void IssueRecv();
  void OnReadCompleted(uint32_t n);
  bool Enqueue(std::unique_ptr<TNetBufferBase> item);
  /// The queue has just got its first item: sends it now, at the end of the running read
  /// event, or on the worker (posted from other threads).
  void StartSend(TNetBufferBase* First);
  /// Worker: issues the first send over what is queued, unless one is pending.
  void FlushQueued();
  void IssueFrom(TNetBufferBase* First, TNetBufferBase* Last);
  void OnSendCompleted(uint32_t n);
  void DisposeItems(TNetBufferList& items);
  void CloseStep();
  void PostUserTag(int32_t tag);
  /// Watcher: the socket was shut down at least ms ago and is not closed yet.
  bool SocketDueForClose(int64_t ms) const;
  /// Engine: closes the socket for good.
  void CloseSocket();
  /// Watcher: CloseSocket on the engine, unless the engine has gone (it closed the socket
  /// then); Ref goes with the event, or at once.
  static void PostCloseSocket(TRef<TSvrNetIoHandler> Ref);
  void EngineGone() override;
  /// The lock of the service's session, taken only through TUserLock (net/UserLock.h).
  void UserLock() { FUserLock.lock(); }
  void UserUnlock() { FUserLock.unlock(); }

  std::shared_ptr<TNetEngineBindings> FBindings;
  std::recursive_mutex FWriteSection, FUserLock;
  std::optional<asio::ip::tcp::socket> FAsioSocket;  // reset when the engine goes first
  std::atomic<int> FSocket;
  std::atomic<int> FLogSocket;
  std::string FGuid;
  TNetBuffersEx FSendBuffers;
  TChunkedBuffer FChunkedBuffer;
  TNetEventHandler FReadHandler, FWriteHandler;
  TNetStopwatch FActiveStopwatch, FKeepAliveStopwatch, FFreeTickStopwatch, FCloseingSocketStopwatch;
  std::atomic<int32_t> FTimeOut{30000}, FKeepAliveTime{60000};
  std::atomic<bool> FKeepAlive{false}, FSendProgressReport{false}, FIsValidated{false};
  std::atomic<int32_t> FRefCnt{1}, FCloseing{0}, FClosed{0}, FFreeRefCount{0};
  std::atomic<bool> FCloseingSocket{false}, FSocketHanded{false}, FOverLogged{false}, FSendDeferred{false};
  std::atomic<int64_t> FMaxSendQueue, FQueuedMemory{0};
  std::string FHost, FRemoteHost;
  int FPort = 0, FRemotePort = 0;
  /// What the service keeps on the connection; under FUserLock.
  std::unique_ptr<TIoSession> FSession;
  std::string FContext;
  // Worker only: a read started inside a read event runs after the event returns.
  bool FInRead = false;
  TReadStep FNextRead;
};

/// Connections handed out with one reference each.
using TNetIOArray = std::vector<TSvrNetIoHandler*>;
/// Releases one reference of each element and empties the array. Any thread.
void ReleaseNetIOArray(TNetIOArray& Array);
