/*
 * Forwards framed packets between TCP clients, with one epoll loop per thread. The constructor
 * sets up the loops and starts Run in each; Run accepts clients, and Read feeds their bytes to the
 * connection's parser and hands finished packets to OnPacket. LOGIN sets a connection's Id, REG
 * enters it in the sharded user table, and MSG looks the receiver up there, so a client is
 * reachable only after both, in that order. No two of the locks are held at once.
 */
#include "BareForwarder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "base/SuperObjectEx.h"
#include "packet/IMPacket.h"
#include "packet/IMPacketParser.h"
#include "packet/PacketHeadLine.h"
#include "sys/SharedMemory.h"

namespace {
// User "u<i>" is this id plus i, as the load bench's stand-in login service says.
constexpr int kFirstUserId = 100000;
constexpr size_t kShards = 64;

struct TConn {
  int Fd = -1;
  std::mutex Lock;  // Out and the socket's writes
  // Bytes the socket has not taken yet, in sending order.
  std::string Out;
  TIMPacketParser Parser;
  std::string Id;

  /// Queues Bytes and writes what the socket takes. Any thread.
  void Write(const std::string& Bytes) {
    std::lock_guard g(Lock);
    Out += Bytes;
    FlushLocked();
  }
  void Flush() {
    std::lock_guard g(Lock);
    FlushLocked();
  }
  // Needs Lock held. With 300 bytes queued and a send that takes 200 before the next one fails,
  // done is 200 and the last 100 stay in Out for the next Write or EPOLLOUT.
  void FlushLocked() {
    size_t done = 0;
    while (done < Out.size()) {
      const ssize_t k = ::send(Fd, Out.data() + done, Out.size() - done, MSG_NOSIGNAL);
      if (k <= 0) break;
      done += static_cast<size_t>(k);
    }
    Out.erase(0, done);
  }
};
}  // namespace

struct TBareForwarder::TImpl {
  struct TLoop {
    int Ep = -1, Listen = -1, Port = 0;
    std::thread Thread;
  };
  struct TShard {
    std::mutex Lock;
    std::unordered_map<std::string, TConn*> Users;
  };

  std::vector<TLoop> Loops;
  std::array<TShard, kShards> Shards;
  std::mutex ConnsLock;
  // The user table and the epoll events hold raw pointers to these, so removing one early would
  // leave them dangling.
  std::vector<std::unique_ptr<TConn>> Conns;  // every connection, kept to the end
  std::atomic<bool> Stop{false};

  TShard& ShardOf(const std::string& Id) { return Shards[std::hash<std::string>{}(Id) % kShards]; }

  // A later registration under the same Id replaces the earlier one.
  void Register(TConn* C) {
    TShard& s = ShardOf(C->Id);
    std::lock_guard g(s.Lock);
    s.Users[C->Id] = C;
  }
  TConn* Find(const std::string& Id) {
    TShard& s = ShardOf(Id);
    std::lock_guard g(s.Lock);
    auto it = s.Users.find(Id);
    return it == s.Users.end() ? nullptr : it->second;
  }

  void Accept(TLoop& L) {
    for (;;) {
      const int fd = ::accept4(L.Listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      auto owned = std::make_unique<TConn>();
      TConn* c = owned.get();
      c->Fd = fd;
      c->Parser.Begin();
      {
        std::lock_guard g(ConnsLock);
        Conns.push_back(std::move(owned));
      }
      TJson challenge = NewJsonObject();
      challenge["ChallengeCode"] = std::to_string(fd);
      c->Write(FormatPacketHead("IMConfig", nullptr, 0) + FormatPacketHead("Challenge", &challenge, 0));
      epoll_event ev{};
      // Adding a socket reports what is already ready on it, so bytes that came before this call
      // still raise an event.
      ev.events = EPOLLIN | EPOLLOUT | EPOLLET;
      ev.data.ptr = c;
      ::epoll_ctl(L.Ep, EPOLL_CTL_ADD, fd, &ev);
    }
  }

  // Malformed messages, unknown receivers and other commands are dropped without an answer.
  void OnPacket(TConn* C, TIMPacket* P) {
    const std::string& cmd = P->Cmd();
    const TJson* h = P->HeadsObject();
    if (cmd == "MSG") {
      if (!h || !P->HasContent()) return;
      const auto b = h->find("Bodys");
      if (b == h->end() || !b->is_array() || b->size() != 1 || !(*b)[0].is_string()) return;
      TConn* to = Find((*b)[0].get<std::string>());
      if (!to) return;
      TJson from = NewJsonObject();
      from["From"] = C->Id;
      const std::string_view content = P->Content()->View();
      // Head and content go out in one Write, since senders on other threads may write to the same
      // receiver in between.
      std::string bytes = FormatPacketHead("MSG", &from, static_cast<int64_t>(content.size()));
      bytes.append(content);
      to->Write(bytes);
    } else if (cmd == "LOGIN") {
      const std::string user = h ? JsonText(*h, "UserName") : std::string();
      // Skips the first character: "u7" gives 100007, and an empty name gives 100000.
      C->Id = std::to_string(kFirstUserId + std::atoi(user.c_str() + (user.empty() ? 0 : 1)));
      TJson a = NewJsonObject();
      a["UserId"] = std::atoi(C->Id.c_str());
      a["Error"] = 0;
      C->Write(FormatPacketHead("LOGINRSP", &a, 0));
    } else if (cmd == "REG") {
      // Registered before the answer, so that a peer can reach this user once REGRSP is out.
      Register(C);
      TJson a = NewJsonObject();
      a["Error"] = 0;
      C->Write(FormatPacketHead("REGRSP", &a, 0));
    } else if (cmd == "HEAT") {
      C->Write(FormatPacketHead("HEATRSP", nullptr, 0));
    }
  }

  // Only the connection's own thread reads it.
  void Read(TConn* c) {
    char buf[65536];
    for (;;) {
      const ssize_t k = ::recv(c->Fd, buf, sizeof buf, 0);
      if (k <= 0) return;
      size_t off = 0;
      // One recv may hold several packets or part of one; the parser keeps a partial packet until
      // the next call.
      while (off < static_cast<size_t>(k)) {
        size_t used = 0;
        auto st = c->Parser.Feed(reinterpret_cast<uint8_t*>(buf) + off, static_cast<size_t>(k) - off, used);
        off += used;
        if (st == TIMParseStatus::HeadsReady) st = c->Parser.ContinueContent();
        if (st == TIMParseStatus::Complete) {
          TRef<TIMPacket> p = c->Parser.TakePacket();
          OnPacket(c, p.get());
          c->Parser.Begin();
        } else if (st == TIMParseStatus::Bad) {
          ::shutdown(c->Fd, SHUT_RDWR);
          return;
        }
      }
      // Events are edge-triggered, so a full buffer means reading on; a short read emptied the
      // socket, and later data raises a new edge.
      if (static_cast<size_t>(k) < sizeof buf) return;
    }
  }

  void Run(TLoop& L) {
    epoll_event evs[512];
    while (!Stop.load()) {
      // The 100 ms limit lets an idle loop notice Stop.
      const int n = ::epoll_wait(L.Ep, evs, 512, 100);
      for (int k = 0; k < n; ++k) {
        if (evs[k].data.ptr == &L) {
          Accept(L);
          continue;
        }
        auto* c = static_cast<TConn*>(evs[k].data.ptr);
        if (evs[k].events & EPOLLOUT) c->Flush();
        if (evs[k].events & EPOLLIN) Read(c);
      }
    }
  }
};

TBareForwarder::TBareForwarder(int Threads) : FImpl(std::make_unique<TImpl>()) {
  // The loops must not move after this: the epoll data and the threads keep their addresses.
  FImpl->Loops.resize(static_cast<size_t>(Threads < 1 ? 1 : Threads));
  for (auto& l : FImpl->Loops) {
    l.Ep = ::epoll_create1(EPOLL_CLOEXEC);
    l.Listen = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(l.Listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(l.Listen, SOMAXCONN);
    // The bind used port 0, so the port the kernel chose is read back here.
    socklen_t len = sizeof a;
    ::getsockname(l.Listen, reinterpret_cast<sockaddr*>(&a), &len);
    l.Port = ntohs(a.sin_port);
    epoll_event ev{};
    // Level-triggered, unlike the connections: clients still waiting after Accept are reported
    // again.
    ev.events = EPOLLIN;
    ev.data.ptr = &l;
    ::epoll_ctl(l.Ep, EPOLL_CTL_ADD, l.Listen, &ev);
  }
  for (auto& l : FImpl->Loops) l.Thread = std::thread([this, &l] { FImpl->Run(l); });
}

TBareForwarder::~TBareForwarder() {
  FImpl->Stop.store(true);
  for (auto& l : FImpl->Loops) {
    if (l.Thread.joinable()) l.Thread.join();
    ::close(l.Listen);
    ::close(l.Ep);
  }
  // Only after every thread has ended, as any loop may write to another loop's connections.
  for (auto& c : FImpl->Conns) ::close(c->Fd);
}

std::vector<int> TBareForwarder::Ports() const {
  std::vector<int> p;
  for (const auto& l : FImpl->Loops) p.push_back(l.Port);
  return p;
}
