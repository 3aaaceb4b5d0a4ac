// TcpConnect to "service@domain": the cross-domain question goes out over the session as
// "P2P", its answer (posted here as the cross-domain service would have it delivered) names a
// relay, and a relay-line stub decides: one byte back gives a live socket with Tag 1; an empty
// ticket, silence or a closing relay give -1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <thread>

#include "ConsoleTestUtil.h"
#include "ScriptedServer.h"
#include "console/net/IMSession.h"
#include "console/net/NetConnector.h"
#include "console/net/NetMessageBox.h"
#include "console/net/NetMessageEngine.h"
#include "console/net/NetWorkEngine.h"
#include "sys/SharedMemory.h"

using namespace corlane;

namespace {

/// Accepts relay lines: checks the "connect" line, then answers one byte ("byte") or closes.
class TRelayLineStub {
 public:
  explicit TRelayLineStub(bool Answer) : FAnswer(Answer) {
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(FFd, 8);
    ::getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &len);
    FPort = ntohs(a.sin_port);
    FThread = std::thread([this] {
      pollfd p{FFd, POLLIN, 0};
      while (!FStop) {
        if (::poll(&p, 1, 20) <= 0) continue;
        const int c = ::accept(FFd, nullptr, nullptr);
        if (c < 0) continue;
        std::string line;
        char ch;
        while (line.size() < 512 && ::recv(c, &ch, 1, 0) == 1) {
          line += ch;
          if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) break;
        }
        Lines.push_back(line);
        if (FAnswer) ::send(c, "x", 1, MSG_NOSIGNAL);
        if (FAnswer)
          Kept.push_back(c);
        else
          ::close(c);
      }
    });
  }
  ~TRelayLineStub() {
    FStop = true;
    FThread.join();
    for (int c : Kept) ::close(c);
    ::close(FFd);
  }
  uint16_t Port() const { return FPort; }
  std::vector<std::string> Lines;  // read after the stub stopped
  std::vector<int> Kept;

 private:
  bool FAnswer;
  int FFd;
  uint16_t FPort;
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

TEST(ConsoleDomainConnect, ATicketAndAnAnsweringRelayGiveALiveSocket) {
  TConsoleNetSettings settings = TestSettings();
  settings.UdtLoopback = true;
  TConsoleNetRuntime rt(settings, false);
  TScriptedServer server;
  TRelayLineStub answering(true), closing(false);
  TIMSession& s = *IMSession();
  // The cross-domain questions come back echoed from the scripted server: the P2P packet is
  // the last part of the echoed content, its JSON the last line.
  std::vector<TJson> questions;
  s.Events.OnSessionPacket = [&](TIMSession*, TIMPacket* p) {
    const std::string whole = p->Content()->ToString();
    questions.push_back(TJson::parse(whole.substr(whole.rfind("\r\n") + 2)));
  };
  s.Open();
  s.Connect("127.0.0.1", server.Port());
  ASSERT_TRUE(WaitForEvents([&] { return s.Connected(); }));

  struct Result {
    bool done = false;
    int s = -2;
    int tag = -1;
  };
  std::map<std::string, Result> results;
  std::vector<std::unique_ptr<TNetMessageBox>> boxes;
  auto ask = [&](const std::string& name, const std::string& host) {
    auto box = std::make_unique<TNetMessageBox>(rt.Engine().MessageEngine());
    box->OnMessage = [&results, name](TNetMessageBox*, int n, TNetMessage* d) {
      auto* m = dynamic_cast<TNetTcpConnectMessage*>(d);
      EXPECT_EQ(n, NetMsg::TcpConnect);
      Result& r = results[name];
      r.done = true;
      r.s = m ? m->TakeSocket() : -2;
      r.tag = m ? m->Tag : -1;
      TNetMessage::Dispose(d);
    };
    rt.Engine().Connector().TcpConnect(host, 0, box->ID(), 0);
    boxes.push_back(std::move(box));
  };
  ask("relay answers", "svc@7");
  ask("empty ticket", "svc@7");
  ask("relay closes", "svc@7");
  ask("silence", "svc@x");
  ASSERT_TRUE(WaitForEvents([&] { return questions.size() == 4; }));
  const TJson expected = {{"Cmd", "DomainCrossConnect"}, {"server", "svc"}};
  const std::vector<TJson> seen = server.Seen();
  EXPECT_EQ(seen[0]["Bodys"], TJson::array({"SystemDomainCrossServer@7"}));
  EXPECT_EQ(seen[3]["Bodys"], TJson::array({"SystemDomainCrossServer@0"}));  // a domain that is not a number
  for (const TJson& q : questions) {
    EXPECT_EQ(q["Cmd"], "DomainCrossConnect");
    EXPECT_EQ(q["server"], "svc");
  }
  auto& messages = rt.Engine().MessageEngine();
  messages.PostSuperObject(questions[0]["session"], {{"ticket", "T1"}, {"IP", "127.0.0.1"}, {"port", answering.Port()}});
  messages.PostSuperObject(questions[1]["session"], {{"ticket", ""}, {"IP", "127.0.0.1"}, {"port", answering.Port()}});
  messages.PostSuperObject(questions[2]["session"], {{"ticket", "T3"}, {"IP", "127.0.0.1"}, {"port", closing.Port()}});
  // The fourth gets no answer.
  ASSERT_TRUE(WaitForEvents([&] { return results["relay answers"].done && results["empty ticket"].done; }));
  EXPECT_NE(results["relay answers"].s, -1);
  EXPECT_EQ(results["relay answers"].tag, 1);
  EXPECT_EQ(results["empty ticket"].s, -1);
  // The other two end with their boxes' 10 s waits.
  ASSERT_TRUE(WaitForEvents([&] { return results["relay closes"].done && results["silence"].done; }, 30000));
  EXPECT_EQ(results["relay closes"].s, -1);
  EXPECT_EQ(results["silence"].s, -1);
  if (results["relay answers"].s >= 0) ::close(results["relay answers"].s);
  boxes.clear();
  s.Close();
  WaitForEvents([&] { return !s.Active(); });
}

}  // namespace
