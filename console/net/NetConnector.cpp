/*
 * Opens TCP and UDT connections and answers through mailbox messages, failures included. A TCP
 * attempt is a job that keeps itself alive through its handlers: it resolves the host if needed,
 * connects, and ends in Finish, reached by success, error or deadline, whichever comes first. A
 * socket has one owner at a time: the job, then the message, then the receiver that takes it.
 * Hosts of the service@domain form leave this path for a domain connector on the main thread.
 */
#include "console/net/NetConnector.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <asio/bind_executor.hpp>
#include <asio/connect.hpp>
#include <asio/dispatch.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <cstring>
#include <memory>

#include "base/TextUtils.h"
#include "console/net/CompletionPortEngine.h"
#include "console/net/ConsoleUtils.h"
#include "console/net/DomainServerConnector.h"
#include "console/net/NetMessageBox.h"
#include "console/net/NetMessageEngine.h"
#include "console/net/NetUDTEngine.h"
#include "console/net/NetUDTSocket.h"
#include "log/SysLog.h"

namespace corlane {

TNetTcpConnectMessage::~TNetTcpConnectMessage() { Discard(); }

void TNetTcpConnectMessage::Discard() {
  if (s != -1) ::close(s);
  // Marks the socket as gone, so the destructor's own Discard after an explicit one, or after
  // TakeSocket, closes nothing.
  s = -1;
}

int TNetTcpConnectMessage::TakeSocket() { return std::exchange(s, -1); }

TNetUdtConnectMessage::~TNetUdtConnectMessage() { Discard(); }

void TNetUdtConnectMessage::Discard() {
  // The pointer is cleared before the close, so a second Discard finds nothing to release.
  if (TNetUDTSocket* c = std::exchange(s, nullptr)) {
    TNetUDTSocket::CloseSocket(c);
    c->Release();
  }
}

TNetUDTSocket* TNetUdtConnectMessage::TakeSocket() { return std::exchange(s, nullptr); }

namespace {
constexpr int32_t kUdtConnectTimeOut = 21000;

uint32_t UdtAddress(const std::string& host) {
  std::error_code ec;
  const std::string h = SameText(host, "localhost") || host == "." ? std::string("127.0.0.1") : host;
  auto a = asio::ip::make_address_v4(h, ec);
  if (ec) return 0;
  const auto bytes = a.to_bytes();
  uint32_t v;
  std::memcpy(&v, bytes.data(), 4);
  return v;
}
}  // namespace

/// One connect attempt; every step runs on its strand.
struct TNetTcpConnectJob : std::enable_shared_from_this<TNetTcpConnectJob> {
  // The socket, resolver and timer are built on the strand, so their handlers never overlap and
  // FDone needs no lock.
  TNetTcpConnectJob(TNetConnector& Owner, std::string AHost, int APort, std::string ABox, int ATag)
      : FOwner(Owner),
        FStrand(asio::make_strand(Owner.FEngine.Context())),
        FSocket(FStrand),
        FResolver(FStrand),
        FDeadline(FStrand),
        FHost(std::move(AHost)),
        FPort(APort),
        FBox(std::move(ABox)),
        FTag(ATag) {}

  // Separate from the constructor because shared_from_this works only once a shared_ptr owns the
  // job.
  void Start() {
    asio::dispatch(FStrand, [self = shared_from_this()] { self->Begin(); });
  }

  void Begin() {
    // One deadline covers both the name lookup and the connect.
    FDeadline.expires_after(std::chrono::milliseconds(FOwner.FConnectTimeOut));
    FDeadline.async_wait([self = shared_from_this()](const std::error_code& ec) {
      // Finish cancels the timer, which calls this handler with an error; only a real expiry
      // counts as a failure.
      if (!ec) self->Finish(-1);
    });
    std::string host = SameText(FHost, "localhost") || FHost == "." ? std::string("127.0.0.1") : FHost;
    std::error_code ec;
    auto address = asio::ip::make_address_v4(host, ec);
    if (!ec) {
      Connect(asio::ip::tcp::endpoint(address, static_cast<uint16_t>(FPort)));
      return;
    }
    FResolver.async_resolve(asio::ip::tcp::v4(), host, std::to_string(FPort),
                            [self = shared_from_this()](const std::error_code& ec, asio::ip::tcp::resolver::results_type r) {
                              // Of the addresses found, only the first is tried.
                              if (ec || r.empty())
                                self->Finish(-1);
                              else
                                self->Connect(r.begin()->endpoint());
                            });
  }

  void Connect(const asio::ip::tcp::endpoint& ep) {
    // The deadline may have fired while a successful lookup was already waiting to run; cancel
    // cannot call that handler back.
    if (FDone) return;
    FSocket.async_connect(ep, [self = shared_from_this()](const std::error_code& ec) {
      if (ec || self->FDone) {
        self->Finish(-1);
        return;
      }
      std::error_code e;
      self->FSocket.set_option(asio::ip::tcp::no_delay(true), e);
      // release detaches the descriptor, so destroying FSocket with the job does not close the
      // connection handed to the message.
      self->Finish(self->FSocket.release(e));
    });
  }

  // The first call decides the result and posts the single message; a later call only closes the
  // descriptor it brings, if any.
  void Finish(int s) {
    if (FDone) {
      if (s != -1) ::close(s);
      return;
    }
    FDone = true;
    std::error_code ec;
    // Without the cancel, the timer's handler would hold the job until the full time-out.
    FDeadline.cancel();
    FResolver.cancel();
    if (s == -1) FSocket.close(ec);
    // The result exists before it is counted, so a count seen means a message that holds the socket.
    auto* result = new TNetTcpConnectMessage(s, FHost, FPort, FTag);
    if (s != -1) FOwner.FConnects.fetch_add(1);
    FOwner.FMessageEngine.PostMessage(FBox, NetMsg::TcpConnect, result, false);
  }

  TNetConnector& FOwner;
  asio::strand<asio::io_context::executor_type> FStrand;
  asio::ip::tcp::socket FSocket;
  asio::ip::tcp::resolver FResolver;
  asio::steady_timer FDeadline;
  std::string FHost;
  int FPort;
  std::string FBox;
  int FTag;
  bool FDone = false;
};

TNetConnector::TNetConnector(TCompletionPortEngine& AEngine, TNetMessageEngine& AMessageEngine, int32_t ConnectTimeOut)
    : FEngine(AEngine), FMessageEngine(AMessageEngine), FConnectTimeOut(ConnectTimeOut) {}

void TNetConnector::TcpConnect(const std::string& host, int port, const std::string& BoxID, int Tag) {
  const size_t at = host.find('@');
  if (at != std::string::npos) {
    // service@domain: a domain connector answers the box itself (a relayed socket, or -1).
    const std::string service = host.substr(0, at);
    int domain = 0;
    try {
      size_t used = 0;
      const std::string text = host.substr(at + 1);
      domain = std::stoi(text, &used);
      // stoi stops at the first non-digit: "files@12" gives domain 12, but "files@12x" uses 2 of 3
      // characters and gives 0.
      if (used != text.size()) domain = 0;
    } catch (const std::exception&) {
      domain = 0;  // not a number
    }
    // Captures copies, since the queued call can run after the caller's strings are gone.
    auto run = [BoxID, service, domain] { (new TDomainServerConnector(BoxID, service, domain))->Run(); };
    if (IsMainThread())
      run();
    else
      QMetaObject::invokeMethod(QCoreApplication::instance(), run, Qt::QueuedConnection);
    return;
  }
  // The local shared_ptr ends with this statement; from then on the pending handlers own the job.
  std::make_shared<TNetTcpConnectJob>(*this, host, port, BoxID, Tag)->Start();
}

void TNetConnector::UdtConnect(const std::string& ABoxID, uint32_t ARemoteEngineID, const std::string& ARemoteIP,
                               uint16_t ARemotePort, bool AUserProxy, const std::string& AProxyIP, uint16_t AProxyPort) {
  const uint32_t remote = UdtAddress(ARemoteIP);
  const uint32_t proxy = AUserProxy ? UdtAddress(AProxyIP) : 0;
  // With no engine or an unreadable address the answer is posted at once, so the caller waiting on
  // the box still hears of the failure.
  if (!FUDTEngine || remote == 0 || (AUserProxy && proxy == 0)) {
    FMessageEngine.PostMessage(ABoxID, NetMsg::UdtConnect, new TNetUdtConnectMessage(nullptr), false);
    return;
  }
  TNetUDTSocket* s = TNetUDTSocket::Create(*FUDTEngine, ARemoteEngineID, remote, ARemotePort, AUserProxy, proxy, AProxyPort);
  TNetMessageEngine* messages = &FMessageEngine;
  s->StartConnect(
      [s, messages, ABoxID](bool established) {
        if (!established) {
          // On failure the reference is given back here and the message carries nil; on success
          // the same reference passes to the message.
          TNetUDTSocket::CloseSocket(s);
          s->Release();
        }
        messages->PostMessage(ABoxID, NetMsg::UdtConnect, new TNetUdtConnectMessage(established ? s : nullptr), false);
      },
      kUdtConnectTimeOut);
}

}  // namespace corlane
