#pragma once
// TNetIOHandler: a reference-counted, buffered connection over a TCP socket or a UDT socket:
// one read filter at a time (line, stream or buffer) over pooled receive chunks, and a queue
// of pending sends with one send in flight. TCP work runs on the socket's strand, UDT
// completions on the UDT engine's worker; events run there or, with MainTrddNotify, on the
// main thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/net/CompletionPortEngine.h"
#include "console/net/NetBuffer.h"
#include "console/net/NetDispatchs.h"
#include "console/net/Stream.h"
#include "net/ChunkedBuffer.h"
#include "net/NetRefTarget.h"

class TSharedMemory;

namespace corlane {

class TNetWorkEngine;
class TNetIOEventHandler;
class TNetIOHandler;
class TNetUDTSocket;
struct TNetSocketCore;

using TIONotify = std::function<void(TNetIOHandler* Sender)>;
using TIOLinePrepared = std::function<void(TNetIOHandler* Sender, const std::string& Line)>;
using TIOStreamPrepared = std::function<void(TNetIOHandler* Sender, TSharedMemory* Stream)>;
using TIOBufferPrepared = std::function<void(TNetIOHandler* Sender, void* Buffer, int32_t Count)>;
using TOnUserTagNotify = std::function<void(TNetIOHandler* Sender, int32_t Tag)>;

class TNetIOHandler : public TNetRefTarget, private TNetEngineBound {
 public:
  /// Takes the connected socket ASocket (a descriptor), binds it to the engine and hands the
  /// connection to the watcher. Created holding one reference, which the closed notification
  /// releases. Any thread.
  TNetIOHandler(TNetWorkEngine& ANetWorkEngine, int ASocket, TNetSocketType AsocketType);
  /// Over the UDT connection ASocket, taking over the caller's reference of it (a file goes
  /// as a stream, SendFile is refused). Any thread.
  TNetIOHandler(TNetWorkEngine& ANetWorkEngine, TNetUDTSocket* ASocket);
  TNetIOHandler(const TNetIOHandler&) = delete;
  TNetIOHandler& operator=(const TNetIOHandler&) = delete;

  int AddRef() override;
  int Release() override;
  void Free() { Release(); }

  /// Enters the connection's section unless this thread holds it already (then returns 0 and
  /// takes nothing); takes a reference either way. Any thread.
  int lock();
  /// Leaves the section for lh 1; drops the reference (may destroy the connection).
  void unlock(int lh);

  // Reading: one filter at a time; the result comes through the matching event. Any thread.
  void ReadLine(int32_t MaxSize, bool WithEof = false);
  void ReadStream(TSharedMemory* Stream, int64_t Count);
  void ReadStreamAny(TSharedMemory* Stream, int32_t MaxCount);
  void ReadBuffer(void* Buffer, int32_t Count);
  void ReadBufferAny(void* Buffer, int32_t MaxCount);

  // Writing: queued and sent in order; ignored once closing. Any thread.
  void WriteMem(TSharedMemory* Mem, int64_t Count = 0);
  void WriteBuffer(const void* Buffer, int32_t Count);
  void WriteStr(const std::string& Str);
  void WriteLine(const std::string& Str);
  /// Takes ownership of AStream (freed even when nothing is sent). ACount 0: the rest.
  void WriteStream(std::unique_ptr<TStream> AStream, int64_t AOffset, int64_t ACount);
  /// Files of at most 65536 bytes, and ForceStream, go as a stream; larger ones by sendfile.
  /// A file that cannot be opened closes the connection.
  void WriteFile(const std::string& AFileName, int64_t AOffset, int64_t ACount, bool ForceStream = false);
  void WriteSharedBuffer(const void* SharedBuffer, int32_t Count, int32_t Offset);
  /// OnUserTag(Tag) once everything queued before it was sent (at once on an empty queue).
  void WriteUserTag(int32_t Tag);
  void ResetCurrentStreamWrited();

  // UDT only: raw datagrams beside the stream. UdpRecv delivers one through OnUdpData
  // (UdpRecvBuffer, UdpDataLen). Any thread.
  void UdpSend(const void* Buffer, int32_t Count);
  void UdpRecv();
  bool UdpBased() const { return FSocketType == TNetSocketType::udt; }
  void SetUdpDebugTag(int32_t Tag);
  const uint8_t* UdpRecvBuffer() const { return FUDPRecvBuffer.data(); }
  int32_t UdpDataLen() const { return FUDPDataLen.load(); }
  TNetUDTSocket* UdtSocket() const { return FUdt; }

  /// Closes the socket; OnClose follows once, after pending operations and events. Any thread.
  void Close();
  /// Closes once everything queued was sent. Any thread.
  void CloseGraceful();

  bool Active() const { return FActive.load(); }
  bool Closing() const { return FClosing.load() > 0; }
  /// The closed notification was scheduled.
  bool Closed() const { return FClosed.load() != 0; }
  TNetSocketType SocketType() const { return FSocketType; }
  const std::string& Guid() const { return FGuid; }
  /// Millisecond stamp of the last completion (now while a file is being sent).
  int64_t LastActive() const;
  const std::string& RemoteHost() const { return FRemoteHost; }
  int RemotePort() const { return FRemotePort; }
  int64_t TotalReadBytes() const { return FTotalReadBytes.load(); }
  /// Received bytes no filter has taken yet. Any thread.
  int64_t BufferedBytes();
  /// Bytes, the peer's end or an error wait in the TCP socket, not yet read (true once
  /// inactive). Any thread.
  bool SocketHasInput();
  int64_t TotalWriteBytes() const { return FTotalWriteBytes.load(); }
  int64_t SendCacheSize() const { return FSendCacheSize.load(); }
  int64_t CurrentStreamWrited() const { return FCurrentStreamWrited.load(); }
  TNetWorkEngine& NetWorkEngine() { return FNetWorkEngine; }

  // Settings and events: set them before reading starts, from the thread the events run on.
  bool MainTrddNotify = false;           // line, stream, buffer, user-tag and close events on the main thread
  bool CloseMainTrdNotify = false;       // the close event on the main thread even without MainTrddNotify
  std::atomic<int32_t> TimeOut{180000};  // idle limit (ms) for the watcher
  std::string HostPortLable;
  TIONotify OnClose;
  TIONotify OnFree;
  TIOLinePrepared OnLine;
  TIOStreamPrepared OnStream;
  TIOBufferPrepared OnBuffer;
  TOnUserTagNotify OnUserTag;
  TIONotify OnUdpData;

  /// Connections alive in the process (for leak checks). Any thread.
  static int64_t LiveCount();

 protected:
  virtual ~TNetIOHandler();
  /// Called on the notification's thread just before OnClose.
  virtual void DoClosed() {}

 private:
  class THold;
  template <class F>
  void DeliverEvent(F&& Call);
  void ApplyReadResult(TNetChunkGetState State);
  void StartReceive();
  void AppendItem(std::unique_ptr<TNetBufferBase> Item);
  void SendHead();
  void PumpQueue();
  void OnReadTransferred(uint32_t Transferred);
  void OnWriteTransferred(uint32_t Transferred);
  void OnUdpTransferred(uint32_t Transferred);
  void CloseStep();
  void DoCloseStep();
  void EngineGone() override;

  std::mutex FSection;
  std::atomic<std::thread::id> FOwner{};
  std::atomic<int32_t> FClosed{0};
  std::atomic<bool> FActive{true};
  TNetSocketType FSocketType;
  TNetWorkEngine& FNetWorkEngine;
  TCompletionPortEngine& FEngine;
  std::string FGuid;
  std::atomic<int64_t> FLastActive;
  std::unique_ptr<TNetSocketCore> FCore;
  TNetBuffers FSendBuffers;
  bool FSendInFlight = false;  // a send of the head item was issued; under FSection
  TChunkedBuffer FChunkedBuffer;
  std::atomic<int32_t> FDataNotifying{0};
  std::atomic<int32_t> FClosing{0};
  std::atomic<int32_t> FRefCount{1};
  std::unique_ptr<TNetIOEventHandler> FReadHandler;
  std::unique_ptr<TNetIOEventHandler> FWriteHandler;
  std::unique_ptr<TNetIOEventHandler> FUdpHandler;  // UDT only
  TNetUDTSocket* FUdt = nullptr;                    // UDT only: one reference
  std::vector<uint8_t> FUDPRecvBuffer;
  std::atomic<int32_t> FUDPDataLen{0};
  std::string FRemoteHost;
  int FRemotePort = 0;
  std::atomic<int64_t> FTotalReadBytes{0};
  std::atomic<int64_t> FTotalWriteBytes{0};
  std::atomic<int64_t> FCurrentStreamWrited{0};
  std::atomic<int64_t> FSendCacheSize{0};
};

}  // namespace corlane
