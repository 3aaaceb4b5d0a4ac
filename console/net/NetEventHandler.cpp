/*
 * Runs socket reads, writes and file sends on the socket's strand. A public call hops to the
 * strand, Begin claims the handler, the operation is issued, and Complete frees the handler and
 * reports the byte count. Lambdas hold a reference to the owner, because they use this handler
 * after the starting call has returned.
 */
#include "console/net/NetEventHandler.h"

#include <sys/sendfile.h>

#include <algorithm>
#include <asio/bind_executor.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <cerrno>

#include "console/net/NetSocketCore.h"
#include "log/SysLog.h"
#include "sys/RefCounted.h"

namespace corlane {

namespace {
using TOwnerRef = TRef<TNetRefTarget>;
constexpr int64_t kMaxFileSend = 1 << 20;  // one sendfile operation; the queue issues the rest
}  // namespace

TNetSocketCore::TNetSocketCore(asio::io_context& Io, int Fd) : Strand(asio::make_strand(Io)), Socket(Strand) {
  Socket.assign(asio::ip::tcp::v4(), Fd);
  // sendfile is called directly on this descriptor; in blocking mode it would stall the strand's
  // thread instead of returning EAGAIN.
  Socket.non_blocking(true);
}

TNetEventHandler::TNetEventHandler(TNetSocketCore& Core, TNetRefTarget& Owner, TSocketTranslatedNotify OnTransferred)
    : FCore(Core), FOwner(Owner), FOntransferred(std::move(OnTransferred)) {}

void TNetEventHandler::Recv(void* buf, uint32_t cnt) {
  // When the caller is already on the strand, dispatch may run this at once, inside the call.
  asio::dispatch(FCore.Strand, [this, ref = TOwnerRef::Share(&FOwner), buf, cnt] { StartRecv(buf, cnt); });
}

void TNetEventHandler::Send(const void* buf, uint32_t cnt) {
  asio::dispatch(FCore.Strand, [this, ref = TOwnerRef::Share(&FOwner), buf, cnt] { StartSend(buf, cnt); });
}

void TNetEventHandler::SendFile(int hdFile, int64_t iOffset, int64_t iBytes) {
  asio::dispatch(FCore.Strand,
                 [this, ref = TOwnerRef::Share(&FOwner), hdFile, iOffset, iBytes] { StartSendFile(hdFile, iOffset, iBytes); });
}

// Check and set need no combined atomic step, as both happen on the strand. An inactive handler
// returns false and the operation ends without a report.
bool TNetEventHandler::Begin(const char* What) {
  if (FPending.load()) RaiseError(std::string("TNetEventHandler.") + What + " Error:already in pending");
  if (!FActive.load()) return false;
  FPending.store(true);
  return true;
}

void TNetEventHandler::StartRecv(void* buf, uint32_t cnt) {
  if (!Begin("Recv")) return;
  FCore.Socket.async_read_some(
      asio::buffer(buf, cnt),
      asio::bind_executor(FCore.Strand, [this, ref = TOwnerRef::Share(&FOwner)](const std::error_code& ec, size_t n) {
        FLastError.store(ec.value());
        // Errors and end of stream both arrive as 0; LastError keeps the code.
        Complete(ec ? 0 : static_cast<uint32_t>(n));
      }));
}

void TNetEventHandler::StartSend(const void* buf, uint32_t cnt) {
  if (!Begin("Send")) return;
  FCore.Socket.async_write_some(
      asio::buffer(buf, cnt),
      asio::bind_executor(FCore.Strand, [this, ref = TOwnerRef::Share(&FOwner)](const std::error_code& ec, size_t n) {
        FLastError.store(ec.value());
        Complete(ec ? 0 : static_cast<uint32_t>(n));
      }));
}

void TNetEventHandler::StartSendFile(int hdFile, int64_t iOffset, int64_t iBytes) {
  if (!Begin("SendFile")) return;
  FSendingFile.store(true);
  TrySendFile(hdFile, iOffset, iBytes);
}

void TNetEventHandler::TrySendFile(int hdFile, int64_t iOffset, int64_t iBytes) {
  // sendfile advances this local copy, not the file's own position, so a retry can start again
  // from iOffset.
  off_t off = iOffset;
  // A range of 3000000 bytes sends at most 1048576 here, and the count reported tells the caller
  // how far it got.
  const ssize_t n = ::sendfile(FCore.Socket.native_handle(), hdFile, &off, static_cast<size_t>(std::min(iBytes, kMaxFileSend)));
  if (n > 0) {
    PostComplete(static_cast<uint32_t>(n));
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
    // Nothing was sent, so the same range is tried again once the socket is writable; FPending
    // stays set meanwhile.
    FCore.Socket.async_wait(asio::ip::tcp::socket::wait_write,
                            asio::bind_executor(FCore.Strand, [this, ref = TOwnerRef::Share(&FOwner), hdFile, iOffset,
                                                               iBytes](const std::error_code& ec) {
                              if (ec || !FActive.load())
                                Complete(0);
                              else
                                TrySendFile(hdFile, iOffset, iBytes);
                            }));
    return;
  }
  // A file that ends early leaves LastError at 0, unlike a failed send.
  FLastError.store(n < 0 ? errno : 0);
  PostComplete(0);  // an error, or the file ended before the range did
}

void TNetEventHandler::PostComplete(uint32_t Transferred) {
  // Posted rather than called, so a callback that starts the next file send does not nest ever
  // deeper on the stack.
  asio::post(FCore.Strand, [this, ref = TOwnerRef::Share(&FOwner), Transferred] { Complete(Transferred); });
}

void TNetEventHandler::Complete(uint32_t Transferred) {
  // Cleared before the callback, which may start the next operation; Begin would raise if the flag
  // were still set.
  FPending.store(false);
  FSendingFile.store(false);
  if (FOntransferred) FOntransferred(Transferred);
}

}  // namespace corlane
