#include "net/NetEventHandler.h"

#include <sys/sendfile.h>

#include <algorithm>
#include <asio/bind_allocator.hpp>
#include <cerrno>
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
}  // namespace

TNetEventHandler::TNetEventHandler(asio::ip::tcp::socket& Socket, TSvrCompletionPortEngine& Engine, TNetRefTarget* Owner,
                                   TSocketTranslatedNotify OnTransferred, TNetEventHandlerQuery WorkQuery, bool IsReadHandler)
    : FSocket(Socket),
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
  FEngine.Post(
      [this, ref = std::move(ref), fd, iOffset, iBytes]() mutable { IssueFile(std::move(ref), fd, iOffset, iBytes, 0); });
}

void TNetEventHandler::IssueRecv(TOpRef ref, void* buf, uint32_t cnt) {
  FSocket.async_read_some(
      asio::buffer(buf, cnt),
      asio::bind_allocator(TSmallBlockAllocator<void>(), [this, ref = std::move(ref)](const asio::error_code& ec, size_t n) {
        FLastError.store(ec.value());
        Complete(ec ? 0 : static_cast<uint32_t>(n));
      }));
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

void TNetEventHandler::IssueFile(TOpRef ref, int fd, int64_t offset, int64_t left, uint32_t sent) {
  const int s = FSocket.is_open() ? FSocket.native_handle() : -1;
  if (s < 0 || fd < 0 || left <= 0) return Complete(sent);
  for (;;) {
    off_t off = offset;
    size_t want = static_cast<size_t>(std::min<int64_t>(left, kFileSliceBytes - sent));
    ssize_t n = ::sendfile(s, fd, &off, want);
    if (n > 0) {
      sent += static_cast<uint32_t>(n);
      offset += n;
      left -= n;
      if (left == 0 || sent >= kFileSliceBytes) return Complete(sent);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      FSocket.async_wait(asio::socket_base::wait_write,
                         [this, ref = std::move(ref), fd, offset, left, sent](const asio::error_code& ec) mutable {
                           if (ec) {
                             FLastError.store(ec.value());
                             Complete(sent);
                           } else {
                             IssueFile(std::move(ref), fd, offset, left, sent);
                           }
                         });
      return;
    }
    FLastError.store(n < 0 ? errno : 0);
    return Complete(sent);  // end of file or an error: what went out, or 0
  }
}
