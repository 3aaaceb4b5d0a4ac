/*
 * Makes one relay connection as a chain of asynchronous steps: resolve, connect, send the ticket
 * line, wait for one byte, then post the raw socket to the session's mailbox. The steps and the
 * deadline timer share one strand, so their handlers never overlap and Done needs no lock. Each
 * handler holds the job by shared pointer, which keeps it alive until the last one has finished.
 * Done decides whether success or failure came first.
 */
#include "console/net/TcpRelayConnectThread.h"

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/write.hpp>
#include <memory>

#include "base/SuperObjectEx.h"
#include "base/TextUtils.h"
#include "console/net/CompletionPortEngine.h"
#include "console/net/NetConnector.h"
#include "console/net/NetMessageEngine.h"
#include "console/net/NetWorkEngine.h"
#include "console/net/NetWorkStartup.h"

namespace corlane {

namespace {
constexpr int kRelayDeadline = 10000;

/// The steps of one attempt, on a strand of the engine.
struct TRelayConnectJob : std::enable_shared_from_this<TRelayConnectJob> {
  TRelayConnectJob(TNetWorkEngine& E, TTcpRelayConnectThread T)
      : Engine(E),
        Strand(asio::make_strand(E.CompletionPortEngine().Context())),
        Socket(Strand),
        Resolver(Strand),
        Deadline(Strand),
        Args(std::move(T)) {}

  void Start() {
    Deadline.expires_after(std::chrono::milliseconds(kRelayDeadline));
    Deadline.async_wait([self = shared_from_this()](const std::error_code& ec) {
      // Cancelling the timer also ends this wait, but with an error code; only a real expiry may
      // fail the job.
      if (!ec) self->Fail();
    });
    // Only the address to resolve is replaced; the posted message still reports Args.Host as it
    // was given.
    const std::string host = SameText(Args.Host, "localhost") || Args.Host == "." ? std::string("127.0.0.1") : Args.Host;
    Resolver.async_resolve(asio::ip::tcp::v4(), host, std::to_string(Args.Port),
                           [self = shared_from_this()](const std::error_code& ec, asio::ip::tcp::resolver::results_type r) {
                             if (ec || r.empty()) return self->Fail();
                             self->Connect(r);
                           });
  }

  void Connect(const asio::ip::tcp::resolver::results_type& r) {
    // The deadline may have fired while the resolver's answer was already queued; connecting then
    // would reopen the socket that Fail closed.
    if (Done) return;
    asio::async_connect(Socket, r, [self = shared_from_this()](const std::error_code& ec, const asio::ip::tcp::endpoint&) {
      if (ec || self->Done) return self->Fail();
      TJson line = {{"cmd", "connect"}, {"ticket", self->Args.Ticket}};
      // Line is a member because async_write still reads from it after this handler has returned.
      // The last dump argument escapes non-ASCII characters.
      self->Line = line.dump(-1, ' ', true) + "\r\n";
      asio::async_write(self->Socket, asio::buffer(self->Line), [self](const std::error_code& ec, size_t n) {
        if (ec || n != self->Line.size() || self->Done) return self->Fail();
        // Exactly one byte is taken, whatever its value; anything the relay sends after it stays
        // in the socket for the next owner.
        asio::async_read(self->Socket, asio::buffer(&self->Byte, 1), [self](const std::error_code& ec, size_t n) {
          if (ec || n != 1 || self->Done) return self->Fail();
          self->Succeed();
        });
      });
    });
  }

  void Succeed() {
    // Set before the cancel: a timer that has already expired can still have its handler queued
    // without an error, and Fail then returns at once.
    Done = true;
    std::error_code ec;
    Deadline.cancel();
    Socket.set_option(asio::ip::tcp::no_delay(true), ec);
    // release gives up the descriptor without closing it, so the job's end leaves the connection
    // open for the message that carries it.
    const int s = Socket.release(ec);
    if (ec) return;
    Engine.MessageEngine().PostMessage(Args.Session, NetMsg::TcpConnect, new TNetTcpConnectMessage(s, Args.Host, Args.Port, 1),
                                       false);
  }

  void Fail() {
    if (Done) return;
    Done = true;
    std::error_code ec;
    Deadline.cancel();
    Resolver.cancel();
    Socket.close(ec);  // nothing is posted: the caller's box times out
  }

  TNetWorkEngine& Engine;
  asio::strand<asio::io_context::executor_type> Strand;
  asio::ip::tcp::socket Socket;
  asio::ip::tcp::resolver Resolver;
  asio::steady_timer Deadline;
  TTcpRelayConnectThread Args;
  std::string Line;
  char Byte = 0;
  bool Done = false;
};
}  // namespace

TTcpRelayConnectThread::TTcpRelayConnectThread(const std::string& ASession, const std::string& AHost, int APort,
                                               const std::string& ATicket)
    : Session(ASession), Host(AHost), Port(APort), Ticket(ATicket) {}

void TTcpRelayConnectThread::Work() {
  TNetWorkEngine* e = NetWorkEngine();
  if (!e) return;
  auto job = std::make_shared<TRelayConnectJob>(*e, *this);
  // Start runs on the strand because its handlers may fire on other workers before it returns.
  asio::dispatch(job->Strand, [job] { job->Start(); });
}

}  // namespace corlane
