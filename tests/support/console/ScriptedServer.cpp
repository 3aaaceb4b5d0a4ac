/*
 * Accepts connections on a loopback port and handles each text packet as its heads ask. Accept
 * makes a TSession, which reads head line, heads and content in turn and passes the request to
 * OnRequest; an answer goes into the session's write queue, and reading starts again. Sockets,
 * sessions and the acceptor belong to the io thread once it runs, so Stop and a later Start post
 * their work there and wait for it. The mutex guards what test threads share: the heads seen and
 * the scripted answers.
 */
#include "ScriptedServer.h"

#include <algorithm>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <deque>
#include <future>

#include "packet/IMHeads.h"
#include "packet/PacketHeadLine.h"
#include "packet/ZipContent.h"

using asio::ip::tcp;

// Each pending handler holds a shared_ptr to its session, so a session removed from FSessions
// still lives until its last handler has run.
struct TScriptedServer::TSession : std::enable_shared_from_this<TScriptedServer::TSession> {
  TSession(TScriptedServer& Owner, tcp::socket Socket, int Number) : FOwner(Owner), FSocket(std::move(Socket)), FNumber(Number) {}

  void ReadHead() {
    asio::async_read_until(FSocket, asio::dynamic_buffer(FBuf), "\r\n",
                           [self = shared_from_this()](const std::error_code& ec, size_t n) {
                             if (ec) return self->Gone();
                             // n counts up to and including CR LF. The read may have taken in more
                             // than that, and the rest stays in FBuf for the next stage.
                             std::string line = self->FBuf.substr(0, n - 2);
                             self->FBuf.erase(0, n);
                             const size_t sp = line.find(' ');
                             self->FCmd = line.substr(0, sp);
                             self->FLength = sp == std::string::npos ? 0 : std::stoll(line.substr(sp + 1));
                             self->ReadHeads();
                           });
  }
  void ReadHeads() {
    // When the buffer reaches its maximum without a CR LF the read ends with an error, so the
    // limit needs no check of its own.
    const size_t limit = FOwner.FHeadsLimit.load();
    asio::async_read_until(FSocket, asio::dynamic_buffer(FBuf, limit ? limit : FBuf.max_size()), "\r\n",
                           [self = shared_from_this()](const std::error_code& ec, size_t n) {
                             if (ec) return self->Close();  // over the limit, or gone
                             self->FHeads = ParseJson(std::string_view(self->FBuf).substr(0, n - 2));
                             self->FBuf.erase(0, n);
                             self->ReadContent();
                           });
  }
  void ReadContent() {
    const size_t need = static_cast<size_t>(FLength);
    if (FBuf.size() >= need) {
      std::string content = FBuf.substr(0, need);
      FBuf.erase(0, need);
      FOwner.OnRequest(shared_from_this(), FCmd, std::move(FHeads), std::move(content));
      // OnRequest may have closed the socket. If not, the next request is read without waiting for
      // this answer, so a delayed answer can go out after a later one.
      if (FSocket.is_open()) ReadHead();
      return;
    }
    asio::async_read(FSocket, asio::dynamic_buffer(FBuf), asio::transfer_at_least(need - FBuf.size()),
                     [self = shared_from_this()](const std::error_code& ec, size_t) {
                       if (ec) return self->Gone();
                       self->ReadContent();
                     });
  }
  void Write(std::string Bytes, bool CloseAfter) {
    FOut.push_back({std::move(Bytes), CloseAfter});
    // The packet being written stays at the front until it is done, so a size of 1 means that no
    // write was under way; starting a second async_write could mix the bytes of both.
    if (FOut.size() == 1) Pump();
  }
  void Pump() {
    if (FOut.empty()) return;
    asio::async_write(FSocket, asio::buffer(FOut.front().first), [self = shared_from_this()](const std::error_code& ec, size_t) {
      const bool close = self->FOut.front().second;
      self->FOut.pop_front();
      if (ec || close) return self->Close();
      self->Pump();
    });
  }
  void Close() {
    std::error_code ec;
    FSocket.shutdown(tcp::socket::shutdown_both, ec);
    FSocket.close(ec);
    Gone();
  }
  void Gone() {
    // Close ends a pending read with an error, whose handler comes here again; FGone keeps FOpen
    // from being lowered twice.
    if (FGone) return;
    FGone = true;
    FOwner.FOpen.fetch_sub(1);
    FOwner.FSessions.erase(shared_from_this());
  }

  TScriptedServer& FOwner;
  tcp::socket FSocket;
  int FNumber;
  std::string FBuf, FCmd;
  int64_t FLength = 0;
  TJson FHeads;
  std::deque<std::pair<std::string, bool>> FOut;
  bool FGone = false;
};

TScriptedServer::TScriptedServer(uint16_t Port) : FPort(Port) {
  Start();
  FThread = std::thread([this] {
    // Without the guard run() would return once Stop has left no work, and a later Start would
    // post to an ended thread.
    auto guard = asio::make_work_guard(FIo);
    FIo.run();
  });
}

TScriptedServer::~TScriptedServer() {
  // Stop waits for a handler on the io thread, so it has to come before FIo.stop().
  Stop();
  FIo.stop();
  FThread.join();
}

std::vector<TJson> TScriptedServer::Seen() const {
  std::lock_guard g(FLock);
  return FSeen;
}

void TScriptedServer::Start() {
  std::promise<void> done;
  auto open = [&] {
    FAcceptor.emplace(FIo);
    tcp::endpoint ep(asio::ip::address_v4::loopback(), FPort);
    FAcceptor->open(ep.protocol());
    FAcceptor->set_option(tcp::acceptor::reuse_address(true));
    FAcceptor->bind(ep);
    FAcceptor->listen();
    // Port 0 becomes the port the system chose, so a later Start listens on the same one.
    FPort = FAcceptor->local_endpoint().port();
    Accept();
    done.set_value();
  };
  if (!FThread.joinable()) {
    open();  // before the thread runs
    return;
  }
  asio::post(FIo, open);
  done.get_future().wait();
}

void TScriptedServer::Stop() {
  std::promise<void> done;
  asio::post(FIo, [&] {
    if (FAcceptor) FAcceptor->close();
    FAcceptor.reset();
    // Close erases the session from FSessions, so the loop runs over a copy.
    auto all = FSessions;
    for (auto& s : all) s->Close();
    done.set_value();
  });
  done.get_future().wait();
}

void TScriptedServer::AnswerCommand(const std::string& Cmd, std::string Content) {
  std::lock_guard g(FLock);
  FAnswers[Cmd] = std::move(Content);
}

void TScriptedServer::Accept() {
  FAcceptor->async_accept([this](const std::error_code& ec, tcp::socket s) {
    if (ec) return;
    std::error_code e;
    s.set_option(tcp::no_delay(true), e);
    auto session = std::make_shared<TSession>(*this, std::move(s), FAccepted.fetch_add(1) + 1);
    FOpen.fetch_add(1);
    FSessions.insert(session);
    session->ReadHead();
    if (FAcceptor) Accept();
  });
}

void TScriptedServer::OnRequest(const std::shared_ptr<TSession>& S, const std::string& Cmd, TJson Heads, std::string Content) {
  FRequests.fetch_add(1);
  if (!Heads.is_object()) Heads = TJson::object();
  std::optional<std::string> scripted;
  {
    std::lock_guard g(FLock);
    FSeen.push_back(Heads);
    if (auto it = FAnswers.find(Cmd); it != FAnswers.end()) scripted = it->second;
  }
  const std::string act = JsonText(Heads, "Act");
  TJson answer = TJson::object();
  answer["ResponseNo"] = 200;
  CopyRequestSession(Heads, answer);
  answer["Conn"] = S->FNumber;
  answer["HadToken"] = Heads.contains("Token");
  answer["Cmd"] = Cmd;
  // send reads answer and Content when called, so each branch below changes them first and the
  // length in the head fits.
  auto send = [&](bool CloseAfter) { S->Write(FormatPacketHead("Response", &answer, Content.size()) + Content, CloseAfter); };

  if (scripted) {
    Content = *scripted;
    return send(false);
  }
  if (act == "silence") return;
  if (act == "close") return S->Close();
  if (act == "redirect" && JsonInt(Heads, "To") != FPort) {  // the target answers as usual
    answer["ResponseNo"] = 302;
    answer["RedirectHost"] = "127.0.0.1";
    answer["RedirectPort"] = JsonInt(Heads, "To");
    answer["NotCheckRedirectHostNatMapped"] = true;
    if (JsonText(Heads, "Close") == "true") answer["CloseConnection"] = true;
    Content.clear();
    return send(false);
  }
  if (act == "loop") {  // redirects to itself, for ever
    answer["ResponseNo"] = 302;
    answer["RedirectHost"] = "127.0.0.1";
    answer["RedirectPort"] = FPort;
    Content.clear();
    return send(false);
  }
  if (act == "closeconn") {
    answer["CloseConnection"] = true;
    return send(true);
  }
  if (act == "zip") {
    Content = ZipBytes(std::string(static_cast<size_t>(JsonInt(Heads, "Size")), 'z'));
    SetContentEncodingZip(answer);
    const bool close = JsonText(Heads, "Close") == "true";
    if (close) answer["CloseConnection"] = true;
    return send(close);
  }
  if (act == "login") {
    const bool right = JsonText(Heads, "PassWord") == "right";
    answer["ResponseNo"] = right ? 200 : -1;
    if (right) answer["Token"] = kToken;
    return send(false);
  }
  if (act == "twice") {
    send(false);
    return send(false);
  }
  if (act == "cut") {  // the first "Bytes" bytes of the answer, then the close
    std::string bytes = FormatPacketHead("Response", &answer, Content.size()) + Content;
    // With a 90-byte answer and "Bytes" 40, 40 bytes go out before the close; with 200, min keeps
    // resize from padding the answer with zero bytes.
    bytes.resize(std::min(bytes.size(), static_cast<size_t>(JsonInt(Heads, "Bytes"))));
    S->Write(std::move(bytes), true);
    return;
  }
  if (act == "trail") {  // the answer and one byte more
    S->Write(FormatPacketHead("Response", &answer, Content.size()) + Content + "X", false);
    return;
  }
  if (act == "delay") {
    // The handler holds the timer, since destroying it on return would cancel the wait.
    auto timer = std::make_shared<asio::steady_timer>(FIo, std::chrono::milliseconds(JsonInt(Heads, "Ms")));
    std::string bytes = FormatPacketHead("Response", &answer, Content.size()) + Content;
    timer->async_wait([timer, S, bytes](const std::error_code&) {
      if (S->FSocket.is_open()) S->Write(bytes, false);
    });
    return;
  }
  // An unknown "Act" ends here too, as does a redirect whose "To" is this server's own port.
  send(false);
}
