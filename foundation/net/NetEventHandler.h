#pragma once
// TNetEventHandler: the one pending receive or send of one direction of a socket.
// An operation holds a reference of its owner until its completion has run or been
// dropped unrun; every failure reaches the owner as 0 transferred bytes.
#include <asio/buffer.hpp>
#include <asio/ip/tcp.hpp>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "net/DrainingRecv.h"
#include "net/NetRefTarget.h"
#include "net/SvrCompletionPortEngine.h"

using TSocketTranslatedNotify = std::function<void(uint32_t Transferred)>;
using TNetEventHandlerQuery = std::function<void(bool& Allowed)>;

class TNetEventHandler {
 public:
  static constexpr uint32_t kProgressStep = 4096;

  TNetEventHandler(asio::ip::tcp::socket& Socket, TSvrCompletionPortEngine& Engine, TNetRefTarget* Owner,
                   TSocketTranslatedNotify OnTransferred, TNetEventHandlerQuery WorkQuery, bool IsReadHandler);
  TNetEventHandler(const TNetEventHandler&) = delete;
  TNetEventHandler& operator=(const TNetEventHandler&) = delete;

  /// One receive of at most cnt bytes into buf. Any thread; issued on the worker.
  void Recv(void* buf, uint32_t cnt);
  /// One send of cnt bytes (at most 4096 with SendProgressReport). Any thread.
  void Send(const void* buf, uint32_t cnt);
  /// One gathered send; the buffer list is copied. Any thread.
  void MulSend(const std::vector<asio::const_buffer>& bufs);
  /// Worker: the handler's own buffer list, reused from send to send; fill it, then SendGathered.
  std::vector<asio::const_buffer>& GatherList() { return FSendList; }
  /// Worker: one send of what GatherList holds (a sole buffer is bounded as by Send).
  void SendGathered();
  /// Sends iBytes of the open file fd from iOffset (fd stays open until the completion). The
  /// sendfile calls run on the engine's file-send pool; waits and the completion on the
  /// worker. Any thread.
  void SendFile(int fd, int64_t iOffset, int64_t iBytes);

  bool Pending() const { return FPending.load(); }
  bool Active() const { return FActive.load(); }
  /// Any thread.
  void SetActive(bool v) { FActive.store(v); }
  bool SendProgressReport() const { return FSendProgressReport.load(); }
  void SetSendProgressReport(bool v) { FSendProgressReport.store(v); }
  int LastError() const { return FLastError.load(); }
  bool IsReadHandler() const { return FIsReadHandler; }

 private:
  class TOpRef;
  struct TFileSend;
  bool Begin(const char* OpName);
  void Complete(uint32_t Transferred);
  void IssueRecv(TOpRef ref, void* buf, uint32_t cnt);
  /// Sends FSendList, which stays untouched until the completion.
  void IssueSend(TOpRef ref);
  void IssueFile(TOpRef ref, int fd, int64_t offset, int64_t left);
  void PostFileSlice(std::shared_ptr<TFileSend> op);
  void RunFileSlice(TFileSend& op) const;
  void FileSliceDone(std::shared_ptr<TFileSend> op);

  asio::ip::tcp::socket& FSocket;
  TDrainingRecv FRecv;
  TSvrCompletionPortEngine& FEngine;
  TNetRefTarget* FOwner;
  TSocketTranslatedNotify FOnTransferred;
  TNetEventHandlerQuery FWorkQuery;
  std::vector<asio::const_buffer> FSendList;  // the pending send's buffers; worker only
  std::atomic<bool> FPending{false};
  std::atomic<bool> FActive{true};
  std::atomic<bool> FSendProgressReport{false};
  std::atomic<int> FLastError{0};
  const bool FIsReadHandler;
};
