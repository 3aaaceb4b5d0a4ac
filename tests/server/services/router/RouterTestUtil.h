/*
 * Drives the router from both ends of its link. TRawRouterClient builds and parses frames byte by
 * byte on a blocking socket, so a test decides exactly what goes out, while TTestDevice and
 * TTestAgent run the real link classes on the engine that TRouterTestEnv owns. Their events are
 * stored under a mutex, and tests poll those records through WaitFor instead of blocking on a
 * signal. The environment must be set up before a device or agent is built, because their
 * constructors fetch the engine through TestEngine.
 */
#pragma once
// Shared pieces of the router and service-base tests: one network runtime and engine for
// the test program, a raw router-link client that speaks the wire protocol by hand, and
// recorders for the events of devices and agents.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "link/IMRouterAgent.h"
#include "link/IMRouterDevice.h"
#include "link/RouterCommands.h"
#include "link/RouterKey.h"
#include "net/NetRuntime.h"
#include "net/SvrCompletionPortEngine.h"
#include "packet/IMBinaryPacket.h"
#include "records/IMRouterProtocol.h"
#include "sys/SharedMemory.h"

namespace routertest {

// Polls cond on the calling thread about every 5 ms, so cond must take whatever lock its data
// needs and must not block for long.
inline bool WaitFor(const std::function<bool()>& cond, int ms = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A last look after the deadline catches a change made during the final sleep, and makes ms = 0
  // a single check.
  return cond();
}

/// Keys, log and configuration in a temporary folder; one runtime and one engine.
struct TRouterTestEnv : ::testing::Environment {
  static inline TRouterTestEnv* Current = nullptr;
  TempDir Dir;
  std::unique_ptr<TSvrCompletionPortEngine> Engine;
  std::unique_ptr<TNetRuntime> Runtime;
  void SetUp() override {
    Current = this;
    InstallTestKeys(Dir.path());
    TNetSettings s;
    s.WatchInterval = 100;
    Runtime = std::make_unique<TNetRuntime>(s);
    Engine = std::make_unique<TSvrCompletionPortEngine>(1);
  }
  void TearDown() override {
    // The watcher closes the sockets of closed connections a second after their shutdown.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Runtime.reset();
    Engine.reset();
  }
};

// Usable only between SetUp and TearDown: Current is null before the first, Engine is null after
// the second.
inline TSvrCompletionPortEngine& TestEngine() { return *TRouterTestEnv::Current->Engine; }

/// One binary frame as read by the raw client.
struct TRawFrame {
  int32_t Cmd = 0;
  std::string Head, Content;
  // Gives a new object that the caller must own; the callers here hand it to TRef::Adopt.
  TSharedMemory* NewHead() const { return NewSharedMemory(Head); }
};

/// A blocking router-link client on 127.0.0.1.
class TRawRouterClient {
 public:
  explicit TRawRouterClient(int Port) {
    Fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(Port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect leaves Fd at -1, so tests should check Connected() before they send or
    // read.
    if (::connect(Fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(Fd);
      Fd = -1;
    }
  }
  ~TRawRouterClient() {
    if (Fd >= 0) ::close(Fd);
  }
  bool Connected() const { return Fd >= 0; }

  // Frame layout: three int32 in host byte order (command, head length, content length), then both
  // parts. A 5-byte head with 3 bytes of content gives 12 + 5 + 3 = 20 bytes.
  void Send(int32_t Cmd, const std::string& Head, const std::string& Content = {}) {
    std::string frame(12, '\0');
    const int32_t v[3] = {Cmd, static_cast<int32_t>(Head.size()), static_cast<int32_t>(Content.size())};
    std::memcpy(frame.data(), v, 12);
    frame += Head;
    frame += Content;
    size_t off = 0;
    while (off < frame.size()) {
      // send may take only part of the frame, hence the loop. MSG_NOSIGNAL turns a write to a
      // closed peer into an error return instead of a SIGPIPE that would end the test program; the
      // caller is not told and notices at its next read.
      ssize_t k = ::send(Fd, frame.data() + off, frame.size() - off, MSG_NOSIGNAL);
      if (k <= 0) return;
      off += static_cast<size_t>(k);
    }
  }
  /// The next frame within ms, or nullopt (time-out or closed; Closed tells which).
  std::optional<TRawFrame> Read(int ms = 5000) {
    std::string hdr;
    if (!ReadN(12, hdr, ms)) return std::nullopt;
    int32_t v[3];
    std::memcpy(v, hdr.data(), 12);
    TRawFrame f;
    f.Cmd = v[0];
    // A zero length succeeds at once without waiting, so frames with no head or content work. If a
    // part times out, the bytes already taken are gone and the stream no longer stands at a frame
    // start, so stop reading after that.
    if (!ReadN(static_cast<size_t>(v[1]), f.Head, ms) || !ReadN(static_cast<size_t>(v[2]), f.Content, ms)) return std::nullopt;
    return f;
  }
  /// Skips frames until one of Cmd arrives.
  std::optional<TRawFrame> ReadCmd(int32_t Cmd, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      auto f = Read(ms);
      if (!f) return std::nullopt;
      if (f->Cmd == Cmd) return f;
    }
    return std::nullopt;
  }
  bool Closed = false;

  /// Reads the key query and answers it; KeyTicket empty: the right one.
  std::string AnswerKey(const std::string& Type, const std::string& Name, const std::string& Groups = {},
                        std::optional<std::string> Ticket = std::nullopt) {
    auto q = ReadCmd(RouterCmd::CMDS2SKeyQuery);
    if (!q) return {};
    TRef<TSharedMemory> h = TRef<TSharedMemory>::Adopt(q->NewHead());
    TCMDS2SKeyQuery query;
    ReadCMDS2SKeyQuery(*h, query);
    TCMDS2SKeyQueryReply r{Ticket ? *Ticket : RouterKeyTicket(query.Key), Type, Name, Groups};
    SendRec(RouterCmd::CMDS2SKeyQueryReply, [&](TSharedMemory& s) { WriteCMDS2SKeyQueryReply(r, s); });
    return query.Key;
  }
  /// Logs in; the login result.
  std::optional<TCMDS2SLoginResult> Login(const std::string& Type, const std::string& Name, const std::string& Groups = {}) {
    if (AnswerKey(Type, Name, Groups).empty()) return std::nullopt;
    auto f = ReadCmd(RouterCmd::CMDS2SLoginResult);
    if (!f) return std::nullopt;
    TRef<TSharedMemory> h = TRef<TSharedMemory>::Adopt(f->NewHead());
    TCMDS2SLoginResult res;
    ReadCMDS2SLoginResult(*h, res);
    return res;
  }
  void SendRec(int32_t Cmd, const std::function<void(TSharedMemory&)>& Fill, const std::string& Content = {}) {
    TRef<TSharedMemory> m = TRef<TSharedMemory>::Adopt(new TSharedMemory());
    Fill(*m);
    Send(Cmd, m->ToString(), Content);
  }
  void SendMessage(const TCMDRouterMessage& Msg, const std::string& Content) {
    SendRec(
        RouterCmd::CMDRouterMessage, [&](TSharedMemory& s) { WriteCMDRouterMessage(Msg, s); }, Content);
  }
  /// True when the peer closed within ms without sending any byte first.
  bool ClosedWithoutData(int ms = 5000) {
    pollfd p{Fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    char c;
    return ::recv(Fd, &c, 1, 0) == 0;
  }

  int Fd = -1;

 private:
  // ms limits each wait for more bytes, not the whole read. Closed is set on end of stream or a
  // socket error and stays unchanged on a time-out.
  bool ReadN(size_t n, std::string& out, int ms) {
    out.clear();
    while (out.size() < n) {
      pollfd p{Fd, POLLIN, 0};
      if (::poll(&p, 1, ms) <= 0) return false;
      char buf[65536];
      // Never asks for more than is still missing, so bytes of the next frame stay in the socket.
      ssize_t k = ::recv(Fd, buf, std::min(sizeof buf, n - out.size()), 0);
      if (k <= 0) {
        Closed = true;
        return false;
      }
      out.append(buf, static_cast<size_t>(k));
    }
    return true;
  }
};

/// One router message as an event saw it.
struct TGotMessage {
  int32_t SysFlag = 0;
  std::string From;
  TStringArray ToBodys, ToGroups;
  std::string Content;
  int32_t ContentType = 0;
};

/// Collects the messages of a link's OnPacket.
class TMessageBox {
 public:
  // The handler captures this box, so the box must outlive the link that holds it.
  TOnRouterMessage Handler() {
    return [this](int32_t SysFlag, const std::string& From, const TStringArray& ToBodys, const TStringArray& ToGroups,
                  TSharedMemory* Content, int32_t ContentType) {
      std::lock_guard g(FLock);
      // The content is copied into a string, so the record does not depend on the buffer after the
      // event; null content is recorded as empty.
      FGot.push_back({SysFlag, From, ToBodys, ToGroups, Content ? Content->ToString() : std::string(), ContentType});
    };
  }
  std::vector<TGotMessage> Got() {
    std::lock_guard g(FLock);
    return FGot;
  }
  size_t Count() {
    std::lock_guard g(FLock);
    return FGot.size();
  }
  // Counts everything since the box was built, and more than n also passes; check Count() for an
  // exact number.
  bool WaitCount(size_t n, int ms = 5000) {
    return WaitFor([&] { return Count() >= n; }, ms);
  }

 private:
  std::mutex FLock;
  std::vector<TGotMessage> FGot;
};

/// A device on the test engine, joined to Port as Name in Groups, recording its messages.
struct TTestDevice {
  // Declared before Device, so it is destroyed after it and the handler's box outlives the device.
  TMessageBox Box;
  std::unique_ptr<TIMRouterDevice> Device;
  TTestDevice(int Port, const std::string& Name, const TStringArray& Groups = {}) {
    Device = std::make_unique<TIMRouterDevice>(TestEngine());
    Device->SetRouterHost("127.0.0.1");
    Device->SetRouterPort(Port);
    Device->SetDeviceName(Name);
    Device->SetContext("test-" + Name);
    for (const auto& g : Groups) Device->AddToGroup(g);
    Device->OnPacket = Box.Handler();
    // Run comes last, once address, name, groups and handler are set. Use WaitReady before relying
    // on the link.
    Device->Run();
  }
  bool WaitReady(int ms = 5000) {
    return WaitFor([&] { return Device->IsReady(); }, ms);
  }
  bool Send(const std::string& Content, const TStringArray& Bodys, const TStringArray& Groups = {}, int32_t Flag = 0) {
    TRef<TSharedMemory> m = TRef<TSharedMemory>::Adopt(NewSharedMemory(Content));
    return Device->SendMessage(m.get(), Bodys, Groups, Flag, 0);
  }
};

/// An agent on the test engine, recording its events.
struct TTestAgent {
  struct TRegister {
    std::string Name, Guid;
    bool Ok;
    int32_t Wait;
  };
  TMessageBox Box;
  std::unique_ptr<TIMRouterAgent> Agent;
  // Guards the three lists below; a test that reads one directly must hold it too.
  std::mutex Lock;
  std::vector<TRegister> Registers;
  std::vector<std::pair<std::string, std::string>> ForceOffLines;
  std::vector<TStringArray> Overdue;

  TTestAgent(int Port, const std::string& Name) {
    Agent = std::make_unique<TIMRouterAgent>(TestEngine());
    Agent->SetRouterHost("127.0.0.1");
    Agent->SetRouterPort(Port);
    Agent->SetAgentName(Name);
    Agent->OnPacket = Box.Handler();
    Agent->OnAgentBodyRegister = [this](TIMRouterAgent*, const std::string& n, const std::string& guid, bool ok, int32_t wait) {
      std::lock_guard g(Lock);
      Registers.push_back({n, guid, ok, wait});
    };
    Agent->OnAgentBodyForceOffLine = [this](TIMRouterAgent*, const std::string& body, const std::string& ip) {
      std::lock_guard g(Lock);
      ForceOffLines.emplace_back(body, ip);
    };
    Agent->OnAgentBodyOverdue = [this](TIMRouterAgent*, const TStringArray& names) {
      std::lock_guard g(Lock);
      Overdue.push_back(names);
    };
    Agent->Run();
  }
  bool WaitActive(int ms = 5000) {
    return WaitFor([&] { return Agent->Active(); }, ms);
  }
  size_t RegisterCount() {
    std::lock_guard g(Lock);
    return Registers.size();
  }
  // Needs at least one recorded answer, since back() on an empty list is undefined.
  TRegister LastRegister() {
    std::lock_guard g(Lock);
    return Registers.back();
  }
  size_t ForceOffLineCount() {
    std::lock_guard g(Lock);
    return ForceOffLines.size();
  }
  /// Registers Name and waits for the router's answer.
  std::optional<TRegister> Register(const std::string& Name, const std::string& Version = {}) {
    // Counted before the request, so even an immediate answer is noticed: with 2 recorded, it
    // waits for a third. Answers are not matched by name, so run one registration at a time.
    const size_t before = RegisterCount();
    Agent->RegisterBody(Name, "{GUID-" + Name + "}", "10.0.0.1", Version);
    if (!WaitFor([&] { return RegisterCount() > before; })) return std::nullopt;
    return LastRegister();
  }
  bool Send(const std::string& From, const std::string& Content, const TStringArray& Bodys, const TStringArray& Groups = {},
            int32_t Flag = 0) {
    TRef<TSharedMemory> m = TRef<TSharedMemory>::Adopt(NewSharedMemory(Content));
    return Agent->SendMessage(m.get(), From, Bodys, Groups, Flag, 0);
  }
};

}  // namespace routertest
