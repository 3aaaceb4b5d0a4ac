// The relay on an in-process router: a test device plays the main server (tickets with
// Ticket_ID "good" pass); TCP pairs carry bytes both ways, UDP answers discovery and
// forwards UDT datagrams between two test sockets.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "RouterRig.h"
#include "Sockets.h"
#include "TestDevice.h"
#include "TestEnvironment.h"
#include "WaitFor.h"
#include "WireSocket.h"
#include "base/Digest.h"
#include "packet/IMPacket.h"
#include "relay/IMRelayServer.h"
#include "udt/NetUDTHeads.h"

static auto* const kEnv = InstallTestEnvironment({.WatchInterval = 100});

namespace {
// The relay gets this key in SetUp and ServerBindCode gets it in the test, so both sides derive
// the same proof. The refused case passes a different key.
const std::string kKey = std::string(72, 'R');

// Repeatable noise from a 32-bit xorshift: the same seed gives the same bytes, so a failed
// transfer can be repeated. The + 1 keeps seed 0 from starting at zero, a state xorshift can't
// leave.
std::string Bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

/// A UDP socket on 127.0.0.1 and a free port.
struct TUdp {
  TUdp() {
    Fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(Fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // The bind asked for port 0, so the port the system chose has to be read back before other
    // sockets can be told of it.
    socklen_t l = sizeof a;
    ::getsockname(Fd, reinterpret_cast<sockaddr*>(&a), &l);
    Port = ntohs(a.sin_port);
    // Each recv gives up after 300 ms; Receive counts its waiting time in steps of this length, so
    // the two values must change together.
    timeval tv{0, 300000};
    ::setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~TUdp() { ::close(Fd); }
  void SendTo(int ToPort, const std::string& Data) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(ToPort));
    ::sendto(Fd, Data.data(), Data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  /// The next datagram within about Ms, or nullopt.
  std::optional<std::string> Receive(int Ms = 3000) {
    char buf[65536];
    // Ms is rounded up to whole 300 ms steps: 3000 allows ten tries, 600 allows two. An empty
    // datagram counts as received and gives an empty string, not nullopt.
    for (int waited = 0; waited < Ms; waited += 300) {
      const ssize_t n = ::recv(Fd, buf, sizeof buf, 0);
      if (n >= 0) return std::string(buf, static_cast<size_t>(n));
    }
    return std::nullopt;
  }
  int Fd;
  int Port;
};

std::string Datagram(uint8_t Tag, uint32_t Address, uint16_t Port, const std::string& Payload) {
  TNetUDPHead h;
  h.cmd = udtRawData;
  h.tag = Tag;
  h.DSAddress = Address;
  h.DSPort = Port;
  // Fixed handles, distinct from each other, so a test can see that forwarding leaves them alone
  // while it rewrites the address and port.
  h.SrcHandle = 11;
  h.DestHandle = 22;
  std::string d(kUdpHeadSize, '\0');
  WriteUDPHead(reinterpret_cast<uint8_t*>(d.data()), h);
  return d + Payload;
}

class RelayServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The router comes first because both the ticket device and the relay connect to its port.
    Rig = std::make_unique<TRouterRig>("RelayTest", &TestEngine());
    Ticketer = std::make_unique<TTestDevice>(Rig->Port(), "{MAIN-R}", [](TTestDevice& self, TIMPacket* p) {
      if (p->Cmd() != "TicketValidate") return;
      const bool good = JsonText(*p->HeadsObject(), "UID") == "good";
      // The request's session value is sent back unchanged with the verdict. A UID of "good" gives
      // result 0 and any other gives -1, which is how the tests choose between an accepted and a
      // refused bind.
      self.SendPacket(p->From(), "TicketValidateResult",
                      {{"Request-Session", (*p->HeadsObject())["Request-Session"]}, {"result", good ? 0 : -1}, {"UserId", 1002}});
    });
    ASSERT_TRUE(Ticketer->WaitReady());
    Relay = std::make_unique<TRelayServer>("127.0.0.1", Rig->Port(), nullptr, kKey);
    // Both ports are 0, so the system picks free ones; the tests ask ListenPort() and UdpPort()
    // for the real numbers.
    Relay->SetListen("127.0.0.1", 0, 0);
    Relay->SetForwardLoopback(true);
    ASSERT_TRUE(Relay->Start());
    // Ticket checks travel over the relay's router link, so a bind sent before the link is ready
    // could not be validated.
    ASSERT_TRUE(WaitFor([&] { return Relay->RouterDevice()->IsReady(); }));
  }
  void TearDown() override {
    // The relay and the ticket device go before the router they are connected to.
    Relay.reset();
    Ticketer.reset();
    Rig.reset();
  }
  std::unique_ptr<TWireSocket> Connect() { return std::make_unique<TWireSocket>(ConnectTcp(Relay->ListenPort())); }
  /// A bound side and its pairing id.
  std::unique_ptr<TWireSocket> Bound(std::string& Id) {
    auto a = Connect();
    a->Send(R"({"cmd":"bind","Ticket_Promulgator":"{MAIN-R}","Ticket_ID":"good","Ticket_Psw":"p","Ticket_SN":1})"
            "\r\n");
    // The answer needs a round trip through the router to the ticket device, hence the long wait.
    // Without a line the result is null and Id keeps its old value.
    auto line = a->ReadLine(8000);
    if (!line) return nullptr;
    Id = *line;
    return a;
  }
  // Joins the side that holds Id. The relay confirms with a single zero byte, which must be
  // consumed here because what follows on the socket is the other side's data. Anything else, or
  // silence, gives null.
  std::unique_ptr<TWireSocket> Connected(const std::string& Id) {
    auto b = Connect();
    b->Send(R"({"cmd":"connect","ticket":")" + Id + "\"}\r\n");
    auto zero = b->Read(1, 8000);
    if (!zero || *zero != std::string(1, '\0')) return nullptr;
    return b;
  }

  std::unique_ptr<TRouterRig> Rig;
  std::unique_ptr<TTestDevice> Ticketer;
  std::unique_ptr<TRelayServer> Relay;
};

TEST_F(RelayServerTest, APairCarriesBytesBothWays) {
  std::string id;
  auto a = Bound(id);
  ASSERT_TRUE(a);
  EXPECT_EQ(id.size(), 38u);
  auto b = Connected(id);
  ASSERT_TRUE(b);
  const std::string ab = Bytes(64 << 20, 1), ba = Bytes(64 << 20, 2);
  std::string gotB, gotA;
  {
    // Each direction carries 64 MiB, far more than socket buffers hold, so sending and receiving
    // must overlap. If a side wrote everything before anyone read, both directions would stall.
    // The jthreads join at the closing brace, so gotA is complete before it is compared.
    std::jthread wa([&] { SendAll(a->Fd(), ab); });
    std::jthread wb([&] { SendAll(b->Fd(), ba); });
    std::jthread ra([&] { gotA = ReadExactly(a->Fd(), ba.size(), 30000); });
    gotB = ReadExactly(b->Fd(), ab.size(), 30000);
  }
  // Comparing digests keeps a failure message short instead of printing 64 MiB of binary data.
  EXPECT_EQ(MD5Buffer(gotB.data(), gotB.size()), MD5Buffer(ab.data(), ab.size()));
  EXPECT_EQ(MD5Buffer(gotA.data(), gotA.size()), MD5Buffer(ba.data(), ba.size()));

  // A second connect to the same id is closed.
  auto c = Connect();
  c->Send(R"({"cmd":"connect","ticket":")" + id + "\"}\r\n");
  EXPECT_TRUE(c->ClosedWithoutData(8000));
  // An unknown id gets no answer.
  auto d = Connect();
  d->Send(R"({"cmd":"connect","ticket":"{nobody}"})"
          "\r\n");
  EXPECT_FALSE(d->Read(1, 500));

  // One side goes: the other gets what was sent before, then its close.
  const std::string last = Bytes(1 << 20, 3);
  ASSERT_TRUE(SendAll(a->Fd(), last));
  // Closing straight after the send leaves data in flight, so this checks that the relay delivers
  // the full 1 MiB to b before it passes the close on. Only the length is compared.
  a->Close();
  EXPECT_EQ(ReadExactly(b->Fd(), last.size(), 15000).size(), last.size());
  EXPECT_TRUE(b->WaitClosed(8000));
}

TEST_F(RelayServerTest, LinesOutOfOrderOrMalformedClose) {
  const std::string code = "\"logincode\":\"x\"";
  // Each line gets a connection of its own because the expected outcome is a close. The cases
  // range from a login without a preceding serverbind, through text that is no JSON object and an
  // overlong line, to a well-formed bind that the ticket device turns down with -1.
  for (const std::string& line :
       {std::string(R"({"cmd":"serverbindlogin","logincode":"x"})"), std::string("not json"), std::string(R"({"cmd":"what"})"),
        std::string("[1,2]"), "{\"cmd\":\"serverbind\",\"pad\":\"" + std::string(1100, 'p') + "\"}",
        std::string(R"({"cmd":"bind","Ticket_Promulgator":"1001","Ticket_ID":"good"})"),
        std::string(R"({"cmd":"bind","Ticket_Promulgator":"","Ticket_ID":"good"})"),
        std::string(R"({"cmd":"bind","Ticket_Promulgator":"{MAIN-R}","Ticket_ID":"bad"})")}) {
    SCOPED_TRACE(line.substr(0, 60));
    auto c = Connect();
    c->Send(line + "\r\n");
    EXPECT_TRUE(c->ClosedWithoutData(8000));
  }
  // A server bind: the GUID, then the proof.
  auto s = Connect();
  s->Send(R"({"cmd":"serverbind"})"
          "\r\n");
  auto guid = s->ReadLine(8000);
  ASSERT_TRUE(guid);
  s->Send(R"({"cmd":"serverbindlogin","logincode":")" + TRelayServer::ServerBindCode(*guid, kKey) + "\"}\r\n");
  // The relay repeats the GUID once the proof is accepted. From then on it serves as a pairing id,
  // just like the one from a ticket bind, so Connected works with it.
  EXPECT_EQ(s->ReadLine(8000), *guid);
  EXPECT_TRUE(Connected(*guid));
  auto twice = Connect();
  // Both lines leave in one send. The first still gets its GUID, and the second, arriving where
  // only the proof is expected, ends the connection. That is why a line is read before waiting for
  // the close.
  twice->Send(R"({"cmd":"serverbind"})"
              "\r\n"
              R"({"cmd":"serverbind"})"
              "\r\n");
  EXPECT_TRUE(twice->ReadLine(8000));
  EXPECT_TRUE(twice->WaitClosed(8000));
  auto wrong = Connect();
  wrong->Send(R"({"cmd":"serverbind"})"
              "\r\n");
  guid = wrong->ReadLine(8000);
  ASSERT_TRUE(guid);
  wrong->Send(R"({"cmd":"serverbindlogin","logincode":")" + TRelayServer::ServerBindCode(*guid, "other") + "\"}\r\n");
  EXPECT_TRUE(wrong->WaitClosed(8000));
}

TEST_F(RelayServerTest, DatagramsAreAnsweredAndForwarded) {
  TUdp a, b;
  const uint32_t loopback = UdtAddressOf(127, 0, 0, 1);
  // Discovery.
  std::string probe(44, '\0');
  probe[0] = 1;
  a.SendTo(Relay->UdpPort(), probe);
  auto back = a.Receive();
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 44u);
  EXPECT_EQ(static_cast<uint8_t>((*back)[38]), 127);
  EXPECT_EQ(static_cast<uint8_t>((*back)[41]), 1);
  // Bytes 38 to 41 carry the sender's address in reading order and bytes 42 and 43 its port, low
  // byte first. Port 50000 is 0xC350, so it arrives as 0x50, 0xC3.
  EXPECT_EQ(static_cast<uint8_t>((*back)[42]) | static_cast<uint8_t>((*back)[43]) << 8, a.Port);
  // Forwarding A to B: tag 2, B sees A's address.
  a.SendTo(Relay->UdpPort(), Datagram(udtTagForward, loopback, static_cast<uint16_t>(b.Port), "hello"));
  auto got = b.Receive();
  ASSERT_TRUE(got);
  TNetUDPHead h;
  ASSERT_TRUE(ReadUDPHead(reinterpret_cast<const uint8_t*>(got->data()), got->size(), h));
  EXPECT_EQ(h.tag, udtTagForwarded);
  // On the way in these two fields named the target b; on the way out they name the sender a, so b
  // can tell where to reply.
  EXPECT_EQ(h.DSAddress, loopback);
  EXPECT_EQ(h.DSPort, a.Port);
  EXPECT_EQ(h.SrcHandle, 11u);
  EXPECT_EQ(got->substr(kUdpHeadSize), "hello");
  // Tags 0 and 2, short probes and odd sizes are dropped: B's next datagram is the marked one.
  a.SendTo(Relay->UdpPort(), Datagram(udtTagDirect, loopback, static_cast<uint16_t>(b.Port), "drop0"));
  a.SendTo(Relay->UdpPort(), Datagram(udtTagForwarded, loopback, static_cast<uint16_t>(b.Port), "drop2"));
  a.SendTo(Relay->UdpPort(), Datagram(udtTagForward, loopback, static_cast<uint16_t>(b.Port), "mark"));
  got = b.Receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->substr(kUdpHeadSize), "mark");
  // Without ForwardLoopback, loopback (and the other refused ranges) are not reached.
  Relay->SetForwardLoopback(false);
  for (uint32_t target : {loopback, UdtAddressOf(0, 1, 2, 3), UdtAddressOf(224, 0, 0, 1), UdtAddressOf(255, 255, 255, 255)})
    a.SendTo(Relay->UdpPort(), Datagram(udtTagForward, target, static_cast<uint16_t>(b.Port), "no"));
  // The counter shows that all four datagrams have been handled before b's silence is checked. It
  // also shows that the two datagrams dropped earlier for their tag are not counted here.
  EXPECT_TRUE(WaitFor([&] { return Relay->DroppedTargets() == 4; }));
  EXPECT_FALSE(b.Receive(600));
  EXPECT_FALSE(TRelayServer::RefusedTarget(UdtAddressOf(10, 0, 0, 1), false));
  EXPECT_FALSE(TRelayServer::RefusedTarget(UdtAddressOf(223, 255, 255, 255), false));
  EXPECT_TRUE(TRelayServer::RefusedTarget(UdtAddressOf(239, 1, 1, 1), false));
}

TEST_F(RelayServerTest, ABurstIsForwardedDatagramByDatagram) {
  // Sent faster than one at a time is handled, so they are taken in batches: each forwarded
  // datagram keeps its own sender, size and payload, dropped and probe datagrams in between.
  TUdp a, c, b;
  // b is not read until the whole burst has been sent, so its socket asks for 4 MiB to hold the
  // 240 forwarded datagrams.
  int rcv = 4 << 20;
  ::setsockopt(b.Fd, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
  const uint32_t loopback = UdtAddressOf(127, 0, 0, 1);
  const int kEach = 120;  // well inside the relay's receive buffer, so none is lost
  for (int i = 0; i < kEach; ++i) {
    a.SendTo(Relay->UdpPort(), Datagram(udtTagForward, loopback, static_cast<uint16_t>(b.Port), "a" + std::to_string(i)));
    c.SendTo(Relay->UdpPort(), Datagram(udtTagDirect, loopback, static_cast<uint16_t>(b.Port), "dropped"));
    c.SendTo(Relay->UdpPort(), Datagram(udtTagForward, loopback, static_cast<uint16_t>(b.Port),
                                        "c" + std::to_string(i) + std::string(static_cast<size_t>(i), 'x')));
    if (i % 20 == 0) c.SendTo(Relay->UdpPort(), std::string(44, '\1'));
  }
  // One counter for each sender, because only the order within a sender's own datagrams is
  // checked; how a and c interleave is left open. The payload from c grows with its number,
  // "c3xxx" for 3, so a length taken from a neighbour in the batch would show up.
  int nextA = 0, nextC = 0;
  while (nextA < kEach || nextC < kEach) {
    auto got = b.Receive();
    ASSERT_TRUE(got) << nextA << " " << nextC;
    TNetUDPHead h;
    ASSERT_TRUE(ReadUDPHead(reinterpret_cast<const uint8_t*>(got->data()), got->size(), h));
    EXPECT_EQ(h.tag, udtTagForwarded);
    const std::string payload = got->substr(kUdpHeadSize);
    if (payload[0] == 'a') {
      EXPECT_EQ(h.DSPort, a.Port);
      EXPECT_EQ(payload, "a" + std::to_string(nextA++));
    } else {
      ASSERT_EQ(payload[0], 'c');
      EXPECT_EQ(h.DSPort, c.Port);
      EXPECT_EQ(payload, "c" + std::to_string(nextC) + std::string(static_cast<size_t>(nextC), 'x'));
      ++nextC;
    }
  }
  // Probes went out at i = 0, 20, 40, 60, 80 and 100, which makes 120 / 20 = 6 replies waiting on
  // c.
  for (int i = 0; i < kEach / 20; ++i) {
    auto probe = c.Receive();
    ASSERT_TRUE(probe);
    EXPECT_EQ(static_cast<uint8_t>((*probe)[42]) | static_cast<uint8_t>((*probe)[43]) << 8, c.Port);
  }
  // The loop above has consumed all 240 expected datagrams, so anything still arriving would be
  // one that should have been dropped.
  EXPECT_FALSE(b.Receive(600));
}

}  // namespace
