#pragma once
// A stream receive on Asio's epoll reactor that knows when it drained the socket.
// async_read_some tries a recv at once when the next receive starts, and a connection that
// sends one packet at a time finds nothing there nearly every time: one wasted system call
// per packet. This receive asks the kernel, with each read, how much is left (TCP_INQ, which
// also counts a received FIN); when nothing is, the next receive waits for the reactor's next
// readiness edge instead. Data that comes after the read raises that edge, so nothing is missed.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

// clang-format off
#include <asio/io_context.hpp>  // first: the reactor headers need the scheduler
#include <asio/detail/reactor.hpp>
// clang-format on
#include <asio/detail/reactor_op.hpp>
#include <asio/detail/socket_ops.hpp>
#include <asio/execution/context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/query.hpp>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "net/SmallBlockCache.h"

#if defined(ASIO_HAS_IOCP) || defined(ASIO_HAS_IO_URING_AS_DEFAULT) || !defined(ASIO_HAS_EPOLL)
#error "TDrainingRecv is written for Asio's epoll reactor"
#endif

class TDrainingRecv {
 public:
  explicit TDrainingRecv(asio::ip::tcp::socket& Socket)
      : FSocket(Socket),
        FReactor(asio::use_service<asio::detail::reactor>(asio::query(Socket.get_executor(), asio::execution::context))) {}

  /// One receive of at most Size bytes into Buf; Done(ec, n) runs on the engine as Asio's
  /// completion of async_read_some would (the end of the stream is asio::error::eof).
  template <class Handler>
  void Start(void* Buf, size_t Size, Handler&& Done) {
    auto& impl = Impl(FSocket);
    if (impl.socket_ != FInqSocket) {  // a socket of its own: ask for the hint once
      const int on = 1;
      FInqSocket = impl.socket_;
      ::setsockopt(impl.socket_, IPPROTO_TCP, TCP_INQ, &on, sizeof on);  // without it every read counts as not drained
    }
    void* block = TakeSmallBlock(sizeof(TOp<Handler>));
    auto* op = new (block) TOp<Handler>(impl.socket_, Buf, Size, std::forward<Handler>(Done));
    if (!(impl.state_ & asio::detail::socket_ops::non_blocking) &&
        !asio::detail::socket_ops::set_internal_non_blocking(impl.socket_, impl.state_, true, op->ec_)) {
      FReactor.post_immediate_completion(op, false);
      return;
    }
    FReactor.start_op(asio::detail::reactor::read_op, impl.socket_, impl.reactor_data_, op, false, true);
  }

 private:
  using TImpl = asio::detail::reactive_socket_service<asio::ip::tcp>::implementation_type;

  // The socket's reactor state, reached as a member of the socket class's protected base.
  struct TAccess : asio::ip::tcp::socket {
    static TImpl& Of(asio::ip::tcp::socket& s) { return (s.*(&TAccess::impl_)).get_implementation(); }
  };
  static TImpl& Impl(asio::ip::tcp::socket& s) { return TAccess::Of(s); }

  template <class Handler>
  class TOp final : public asio::detail::reactor_op {
   public:
    TOp(int Fd, void* Buf, size_t Size, Handler&& Done)
        : reactor_op(asio::error_code(), &Perform, &Finish), FFd(Fd), FBuf(Buf), FSize(Size), FDone(std::move(Done)) {}

   private:
    static status Perform(reactor_op* base) {
      auto* o = static_cast<TOp*>(base);
      iovec iov{o->FBuf, o->FSize};
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
      msghdr msg{};
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      for (;;) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(o->FFd, &msg, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return not_done;
        if (n < 0) {
          o->ec_ = asio::error_code(errno, asio::error::get_system_category());
          o->bytes_transferred_ = 0;
          return done;
        }
        o->bytes_transferred_ = static_cast<size_t>(n);
        if (n == 0) {
          o->ec_ = asio::error::eof;
          return done_and_exhausted;
        }
        return LeftInQueue(msg) == 0 ? done_and_exhausted : done;
      }
    }
    // The kernel's count of what the read left (a FIN counts 1); -1 without the hint.
    static int LeftInQueue(msghdr& msg) {
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == IPPROTO_TCP && c->cmsg_type == TCP_CM_INQ) {
          int inq;
          std::memcpy(&inq, CMSG_DATA(c), sizeof inq);
          return inq;
        }
      return -1;
    }
    // Owner is null when the reactor or the scheduler is destroyed with the operation unrun.
    static void Finish(void* owner, asio::detail::operation* base, const asio::error_code&, size_t) {
      auto* o = static_cast<TOp*>(base);
      Handler done(std::move(o->FDone));
      const asio::error_code ec = o->ec_;
      const size_t n = o->bytes_transferred_;
      o->~TOp();
      GiveSmallBlock(o, sizeof(TOp));
      if (owner) done(ec, n);
    }

    int FFd;
    void* FBuf;
    size_t FSize;
    Handler FDone;
  };

  asio::ip::tcp::socket& FSocket;
  asio::detail::reactor& FReactor;
  int FInqSocket = -1;  // the socket the hint was asked for
};
