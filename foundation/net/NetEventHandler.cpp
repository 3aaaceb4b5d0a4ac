#include "net/NetEventHandler.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <asio/bind_allocator.hpp>
#include <cerrno>
#include <chrono>
#include <string>
#include <utility>

#include "log/SysLog.h"
#include "net/SmallBlockCache.h"

// Holds one reference of the owner for one operation; moves along with it.
class TNetEventHandler::TOpRef {
 public:
  explicit TOpRef(TNetRefTarget* o) : FOwner(o) {
    if (FOwner) FOwner->AddRef();
  }
  TOpRef(TOpRef&& o) noexcept : FOwner(std::exchange(o.FOwner, nullptr)) {}
  TOpRef(const TOpRef&) = delete;
  TOpRef& operator=(const TOpRef&) = delete;
  ~TOpRef() {
    if (FOwner) FOwner->Release();
  }

 private:
  TNetRefTarget* FOwner;
};

namespace {
// One file operation completes after this many bytes, so other connections get their turn.
constexpr uint32_t kFileSliceBytes = 4u << 20;
// Past that, a slice goes on while no other file send waits for a pool thread, up to this
// many bytes and this long, so a fast reader's send costs few round trips through the worker.
// The next slice may run on another pool thread: sends that hop threads every 100 ms lost a
// quarter of their throughput to migrations between cores, so a slice lasts up to a second.
constexpr uint32_t kLongFileSliceBytes = 1u << 30;
constexpr auto kLongFileSliceTime = std::chrono::milliseconds(1000);
// A pool thread waits this long for a full socket before the wait goes back to the worker.
constexpr int kFileWaitMs = 50;
}  // namespace

TNetEventHandler::TNetEventHandler(asio::ip::tcp::socket& Socket, TSvrCompletionPortEngine& Engine, TNetRefTarget* Owner,
                                   TSocketTranslatedNotify OnTransferred, TNetEventHandlerQuery WorkQuery, bool IsReadHandler)
    : FSocket(Socket),
      FRecv(Socket),
      FEngine(Engine),
      FOwner(Owner),
      FOnTransferred(std::move(OnTransferred)),
      FWorkQuery(std::move(WorkQuery)),
      FIsReadHandler(IsReadHandler) {}

bool TNetEventHandler::Begin(const char* OpName) {
  if (FPending.load()) RaiseError(std::string("TNetEventHandler.") + OpName + " Error: already in pending");
  bool allowed = true;
  if (FWorkQuery) FWorkQuery(allowed);
  if (!allowed) return false;
  if (FPending.exchange(true)) RaiseError(std::string("TNetEventHandler.") + OpName + " Error: already in pending");
  return true;
}

void TNetEventHandler::Complete(uint32_t Transferred) {
  FPending.store(false);
  if (FOnTransferred) FOnTransferred(Transferred);
}

void TNetEventHandler::Recv(void* buf, uint32_t cnt) {
  if (!Begin("Recv")) return;
  TOpRef ref(FOwner);
  if (FEngine.IsWorkThread())
    IssueRecv(std::move(ref), buf, cnt);
  else
    FEngine.Post([this, ref = std::move(ref), buf, cnt]() mutable { IssueRecv(std::move(ref), buf, cnt); });
}

void TNetEventHandler::Send(const void* buf, uint32_t cnt) {
  if (!Begin("Send")) return;
  if (FSendProgressReport.load()) cnt = std::min(cnt, kProgressStep);
  TOpRef ref(FOwner);
  if (FEngine.IsWorkThread()) {
    FSendList.assign(1, asio::const_buffer(buf, cnt));
    IssueSend(std::move(ref));
  } else {
    FEngine.Post([this, ref = std::move(ref), buf, cnt]() mutable {
      FSendList.assign(1, asio::const_buffer(buf, cnt));
      IssueSend(std::move(ref));
    });
  }
}

void TNetEventHandler::MulSend(const std::vector<asio::const_buffer>& bufs) {
  if (!Begin("MulSend")) return;
  TOpRef ref(FOwner);
  if (FEngine.IsWorkThread()) {
    FSendList.assign(bufs.begin(), bufs.end());
    IssueSend(std::move(ref));
  } else {
    FEngine.Post([this, ref = std::move(ref), b = bufs]() mutable {
      FSendList.assign(b.begin(), b.end());
      IssueSend(std::move(ref));
    });
  }
}

void TNetEventHandler::SendGathered() {
  if (!Begin(FSendList.size() == 1 ? "Send" : "MulSend")) return;
  if (FSendList.size() == 1 && FSendProgressReport.load())
    FSendList[0] = asio::const_buffer(FSendList[0].data(), std::min<size_t>(FSendList[0].size(), kProgressStep));
  IssueSend(TOpRef(FOwner));
}

void TNetEventHandler::SendFile(int fd, int64_t iOffset, int64_t iBytes) {
  if (!Begin("SendFile")) return;
  TOpRef ref(FOwner);
  FEngine.Post([this, ref = std::move(ref), fd, iOffset, iBytes]() mutable { IssueFile(std::move(ref), fd, iOffset, iBytes); });
}

void TNetEventHandler::IssueRecv(TOpRef ref, void* buf, uint32_t cnt) {
  FRecv.Start(buf, cnt, [this, ref = std::move(ref)](const asio::error_code& ec, size_t n) {
    FLastError.store(ec.value());
    Complete(ec ? 0 : static_cast<uint32_t>(n));
  });
}

namespace {
// The handler's buffer list as Asio's buffer sequence, without a copy of the list.
struct TSendListView {
  const asio::const_buffer* First;
  const asio::const_buffer* Last;
  const asio::const_buffer* begin() const { return First; }
  const asio::const_buffer* end() const { return Last; }
};
}  // namespace

void TNetEventHandler::IssueSend(TOpRef ref) {
  const TSendListView view{FSendList.data(), FSendList.data() + FSendList.size()};
  FSocket.async_write_some(view, asio::bind_allocator(TSmallBlockAllocator<void>(),
                                                      [this, ref = std::move(ref)](const asio::error_code& ec, size_t n) {
                                                        FLastError.store(ec.value());
                                                        Complete(ec ? 0 : static_cast<uint32_t>(n));
                                                      }));
}

// One file operation on the pool. The socket is a duplicate made on the worker: a close of the
// connection's socket meanwhile cannot hand its number to another connection under the send.
// A socket without Nagle's wait (small packets) gets it back while the file goes: sendfile
// then fills whole segments, about a fifth more throughput on loopback; the last part is
// pushed when the wait goes off again, before the completion.
struct TNetEventHandler::TFileSend {
  TFileSend(TOpRef r, int s, int f, int64_t o, int64_t l) : Ref(std::move(r)), Socket(s), Fd(f), Offset(o), Left(l) {
    int on = 0;
    socklen_t len = sizeof on;
    if (::getsockopt(Socket, IPPROTO_TCP, TCP_NODELAY, &on, &len) == 0 && on) NoDelay(false);
  }
  TFileSend(const TFileSend&) = delete;
  TFileSend& operator=(const TFileSend&) = delete;
  ~TFileSend() {
    RestoreNoDelay();
    ::close(Socket);
  }
  void RestoreNoDelay() {
    if (NoDelayOff) NoDelay(true);
  }
  void NoDelay(bool On) {
    const int v = On ? 1 : 0;
    NoDelayOff = ::setsockopt(Socket, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) == 0 && !On;
  }

  TOpRef Ref;
  const int Socket, Fd;
  int64_t Offset, Left;
  uint32_t Sent = 0;
  int Error = 0;            // errno of a failed call, 0 otherwise
  bool Full = false;        // the socket took no more: wait until it is writable
  bool NoDelayOff = false;  // TCP_NODELAY was on and is off for the send
};

void TNetEventHandler::IssueFile(TOpRef ref, int fd, int64_t offset, int64_t left) {
  const int s = FSocket.is_open() ? FSocket.native_handle() : -1;
  if (s < 0 || fd < 0 || left <= 0) return Complete(0);
  const int dup = ::fcntl(s, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) {
    FLastError.store(errno);
    return Complete(0);
  }
  PostFileSlice(std::make_shared<TFileSend>(std::move(ref), dup, fd, offset, left));
}

void TNetEventHandler::PostFileSlice(std::shared_ptr<TFileSend> op) {
  // The owner stays held by op until the completion has run here.
  if (FEngine.FileSendPool().Post([this, op] {
        RunFileSlice(*op);
        FEngine.Post([this, op]() mutable { FileSliceDone(std::move(op)); });
      }))
    return;
  FLastError.store(ECANCELED);
  op->RestoreNoDelay();
  Complete(op->Sent);
}

void TNetEventHandler::RunFileSlice(TFileSend& op) const {
  op.Full = false;
  const auto begun = std::chrono::steady_clock::now();
  for (;;) {
    off_t off = op.Offset;
    size_t want = static_cast<size_t>(std::min<int64_t>(op.Left, kLongFileSliceBytes - op.Sent));
    ssize_t n = ::sendfile(op.Socket, op.Fd, &off, want);
    if (n > 0) {
      op.Sent += static_cast<uint32_t>(n);
      op.Offset += n;
      op.Left -= n;
      if (op.Left == 0 || !FEngine.Active()) return;  // a closing engine waits for no long slice
      if (op.Sent >= kFileSliceBytes && (op.Sent >= kLongFileSliceBytes || FEngine.FileSendPool().Pending() > 0 ||
                                         std::chrono::steady_clock::now() - begun >= kLongFileSliceTime))
        return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The wait stays here while the peer keeps reading; a stalled peer goes back to the
      // worker's wait after the bound, so it holds no pool thread.
      if (FEngine.WaitWritable(op.Socket, kFileWaitMs)) continue;
      op.Full = true;
      return;
    }
    op.Error = n < 0 ? errno : 0;
    op.Left = 0;  // end of file or an error: what went out, or 0
    return;
  }
}

void TNetEventHandler::FileSliceDone(std::shared_ptr<TFileSend> op) {
  if (!op->Full) {
    TOpRef ref = std::move(op->Ref);  // the owner lives through the completion
    FLastError.store(op->Error);
    op->RestoreNoDelay();
    return Complete(op->Sent);
  }
  if (!FSocket.is_open()) {
    op->RestoreNoDelay();
    return Complete(op->Sent);
  }
  FSocket.async_wait(asio::socket_base::wait_write, [this, op = std::move(op)](const asio::error_code& ec) mutable {
    if (!ec) return PostFileSlice(std::move(op));
    TOpRef ref = std::move(op->Ref);
    FLastError.store(ec.value());
    op->RestoreNoDelay();
    Complete(op->Sent);
  });
}
