// The console's UDT and relay lines through the real relay service (`server relay` in a folder
// of its own, [relayserver] ForwardLoopback = 1): a UDT stream with UserProxy, and the "connect"
// line of TTcpRelayConnectThread to a side bound with "serverbind"/"serverbindlogin".
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "ConsoleTestUtil.h"
#include "FreePort.h"
#include "ServerProgram.h"
#include "SuiteSetUp.h"
#include "TempDir.h"
#include "TestKeys.h"
#include "UDTTransfer.h"
#include "WireSocket.h"
#include "base/Digest.h"
#include "base/KeyStore.h"
#include "console/net/NetConnector.h"
#include "console/net/NetMessageBox.h"
#include "console/net/NetMessageEngine.h"
#include "console/net/NetUDTSocket.h"
#include "console/net/NetWorkEngine.h"
#include "console/net/TcpRelayConnectThread.h"

using namespace corlane;

namespace {

class RelayRoad : public TUdtLoopbackTest {
 protected:
  static void SetUpTestSuite() { Shared.Run(&StartRelay); }
  void SetUp() override {
    ASSERT_TRUE(Shared.Ready());
    TUdtLoopbackTest::SetUp();
  }
  static void StartRelay() {
    Keys = new TempDir();
    KeysFile = InstallTestKeys(Keys->path());
    RelayTcp = FreeTcpPort();
    RelayUdp = FreeUdpPort();
    Server = new TServerProgram(ORV_SERVER_PROGRAM, ORV_TESSALOY_LIBRARY, KeysFile);
    // No router runs: the relay needs it only for "bind" tickets.
    Server->WriteFile("config.ini", "[router]\nport=" + std::to_string(FreeTcpPort()) +
                                        "\n[relayserver]\nip=127.0.0.1\ntcpport=" + std::to_string(RelayTcp) +
                                        "\nudpport=" + std::to_string(RelayUdp) + "\nForwardLoopback=1\n");
    Server->Start("relay");
    ASSERT_TRUE(Server->WaitStarted(60000)) << Server->Log();
  }
  static void TearDownTestSuite() {
    if (!Shared.Failed()) {
      EXPECT_EQ(Server->Stop(), 0);
    }
    delete Server;
    Server = nullptr;
    delete Keys;
    Keys = nullptr;
  }
  static inline TSuiteSetUp Shared;
  static inline TempDir* Keys = nullptr;
  static inline std::string KeysFile;
  static inline TServerProgram* Server = nullptr;
  static inline int RelayTcp = 0, RelayUdp = 0;
};

TEST_F(RelayRoad, AUDTStreamWithUserProxyArrivesWhole) {
  for (int64_t bytes : {int64_t{1} << 20, int64_t{16} << 20}) {
    SCOPED_TRACE(bytes);
    TUDTTransferOptions o;
    o.Bytes = bytes;
    o.ThroughRelay = true;
    o.RelayPort = static_cast<uint16_t>(RelayUdp);
    const TUDTTransferResult r = RunUDTTransfer(FRuntime->Engine(), o);
    EXPECT_TRUE(r.Completed);
    EXPECT_EQ(r.Received, bytes);
    EXPECT_EQ(r.ReceivedSha256, r.SentSha256);
    EXPECT_TRUE(r.EndAfterLastByte);
    EXPECT_GE(r.CloseToDropMs, 0);
    EXPECT_TRUE(TimerResendsFollowLateAcks(r.TimerResends, r.LongestRTT))
        << r.TimerResends << " timer resends, longest round trip " << r.LongestRTT << " ms";
    EXPECT_LE(r.SpuriousResends, r.TimerResends + r.FastResends);
  }
}

TEST_F(RelayRoad, TheConnectLineReachesAServerBoundSide) {
  // The bound side: "serverbind", then the proof over the GUID with keys.ini's relay text.
  TWireSocket bound(ConnectTcp(RelayTcp));
  ASSERT_TRUE(bound.Send("{\"cmd\":\"serverbind\"}\r\n"));
  auto id = bound.ReadLine(15000);
  ASSERT_TRUE(id);
  const std::string code = MD5String(*id + KeyStore().Require(Keys::RelayServerBindKeyText));
  ASSERT_TRUE(bound.Send("{\"cmd\":\"serverbindlogin\",\"logincode\":\"" + code + "\"}\r\n"));
  ASSERT_EQ(bound.ReadLine(15000), id);

  struct TResult {
    int Count = 0;
    int S = -1;
    int Tag = -1;
  };
  TNetMessageEngine& messages = FRuntime->Engine().MessageEngine();
  auto listen = [&messages](TResult& R) {
    auto box = std::make_unique<TNetMessageBox>(messages);
    box->OnMessage = [&R](TNetMessageBox*, int n, TNetMessage* d) {
      auto* m = dynamic_cast<TNetTcpConnectMessage*>(d);
      EXPECT_EQ(n, NetMsg::TcpConnect);
      ++R.Count;
      R.S = m ? m->TakeSocket() : -1;
      R.Tag = m ? m->Tag : -1;
      TNetMessage::Dispose(d);
    };
    return box;
  };
  TResult first, second;
  auto firstBox = listen(first);
  TTcpRelayConnectThread(firstBox->ID(), "127.0.0.1", RelayTcp, *id).Work();
  ASSERT_TRUE(WaitForEvents([&] { return first.Count > 0; }, 15000));
  ASSERT_GE(first.S, 0);
  EXPECT_EQ(first.Tag, 1);
  // Paired: bytes go both ways.
  TWireSocket console(first.S);
  ASSERT_TRUE(console.Send("from the console"));
  EXPECT_EQ(bound.Read(16, 15000), "from the console");
  ASSERT_TRUE(bound.Send("from the bound side"));
  EXPECT_EQ(console.Read(19, 15000), "from the bound side");

  // A second connect to the same id is closed by the relay: nothing is posted, within the
  // thread's 10 s and after it; the pair stays.
  auto secondBox = listen(second);
  TTcpRelayConnectThread(secondBox->ID(), "127.0.0.1", RelayTcp, *id).Work();
  RunEventsFor(11000);
  EXPECT_EQ(second.Count, 0);
  ASSERT_TRUE(console.Send("still"));
  EXPECT_EQ(bound.Read(5, 15000), "still");

  // Closing one side ends the other.
  console.Close();
  EXPECT_TRUE(bound.WaitClosed(15000));
  EXPECT_EQ(first.Count, 1);
}

}  // namespace
