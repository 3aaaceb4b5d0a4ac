// The message service on a router in the process, in distributed mode: receivers of other
// domains go, as one split copy each, to those domains' message services.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "RouterRig.h"
#include "TestAgent.h"
#include "TestDevice.h"
#include "TestEnvironment.h"
#include "TextPacketClient.h"
#include "WaitFor.h"
#include "msg/ImMessageServer.h"
#include "packet/IMPacket.h"
#include "packet/PacketText.h"
#include "records/NetParser.h"
#include "service_base/imServerEntironment.h"
#include "sys/SharedMemory.h"
#include "tessaloy/TessaloyBinding.h"

static auto* const kEnv = InstallTestEnvironment();

namespace {
/// User Local of domain Domain (the domain in the id's top 8 bits).
std::string UserOf(uint32_t Domain, uint32_t Local) { return std::to_string((Domain << 24) + Local); }

std::string SendContent(const std::string& Receivers, const std::string& Wire) {
  auto s = TRef<TSharedMemory>::Adopt(new TSharedMemory());
  WriteStreamString(*s, Receivers);
  WriteStreamString(*s, Wire);
  WriteStreamBool(*s, false);
  return s->ToString();
}

struct TSplitCopy {
  TJson Heads;
  TStringArray Receivers;
  std::string Wire;
};

/// The "MsgSvrSend" copies a test device received, read back.
std::vector<TSplitCopy> CopiesAt(TTestDevice& D) {
  std::vector<TSplitCopy> out;
  for (const auto& m : D.Box.Got()) {
    auto p = TRef<TIMPacket>::Adopt(StringToPacket(m.Content));
    if (!p || p->Cmd() != "MsgSvrSend") continue;
    TSplitCopy c;
    c.Heads = *p->HeadsObject();
    TSharedMemory& s = *p->Content();
    s.SetPosition(0);
    std::string names = ReadStreamString(s);
    c.Wire = ReadStreamString(s);
    for (size_t at = 0; at < names.size();) {
      const size_t end = names.find("\r\n", at);
      c.Receivers.push_back(names.substr(at, end - at));
      at = end == std::string::npos ? names.size() : end + 2;
    }
    std::sort(c.Receivers.begin(), c.Receivers.end());
    out.push_back(std::move(c));
  }
  return out;
}

class MessageServerDistributed : public testing::Test {
 protected:
  void SetUp() override {
    SetEnvironment(true, 1);
    FBinding.Load(ORV_STUB_FOLDER);
    FService = std::make_unique<TImMessageServer>("127.0.0.1", FRig.Port(), nullptr, FBinding);
    ASSERT_TRUE(FService->Start());
    ASSERT_TRUE(FSender.WaitReady() && FDomain2.WaitReady() && FDomain3.WaitReady() && FMain.WaitActive());
    ASSERT_TRUE(FMain.Register(kLocal));
    ASSERT_TRUE(WaitFor([&] { return FService->RouterDevice()->IsReady(); }));
  }
  void TearDown() override {
    FService.reset();
    FBinding.Unload();
    SetEnvironment(false, -1);
  }
  void Send(const std::string& Id, const std::string& Receivers, bool Split, const std::string& AckTo = {}) {
    TJson h{{"_MSGID", Id}, {"_MSGSND", kLocal}, {"Transaction-Id", Id}, {"Transaction-Type", "Request"}};
    if (Split) h["_MsgDMNChk"] = true;
    if (!AckTo.empty()) h["_MsgAckTo"] = AckTo;
    FSender.Send(TextPacketBytes("MsgSvrSend", h, SendContent(Receivers, Wire(Id))), {"SystemMessageServer@1"});
  }
  static std::string Wire(const std::string& Id) { return TextPacketBytes("MSG", TJson{{"id", Id}}, "text of " + Id); }

  const std::string kLocal = UserOf(1, 7);
  TRouterRig FRig;
  TTessaloyBinding FBinding;
  TTestDevice FSender{FRig.Port(), "Sender"};
  TTestDevice FDomain2{FRig.Port(), "SystemMessageServer@2"}, FDomain3{FRig.Port(), "SystemMessageServer@3"};
  TTestAgent FMain{FRig.Port(), "Main@1"};
  std::unique_ptr<TImMessageServer> FService;
};

TEST_F(MessageServerDistributed, OtherDomainsGetOneSplitCopyEachAndKeepOnlyTheirOwn) {
  EXPECT_EQ(FService->RouterDevice()->DeviceName(), "SystemMessageServer@1");
  const TStringArray remote{UserOf(2, 5), UserOf(2, 6), UserOf(3, 9)};
  Send("d1", UserOf(2, 5) + "\r\n" + kLocal + "\r\n" + UserOf(3, 9) + "\n" + UserOf(2, 6) + "\r\n", false);
  ASSERT_TRUE(FDomain2.Box.WaitCount(1) && FDomain3.Box.WaitCount(1));
  for (TTestDevice* d : {&FDomain2, &FDomain3}) {
    SCOPED_TRACE(d->Device->DeviceName());
    auto copies = CopiesAt(*d);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].Receivers, remote) << "every remote receiver, none of this domain";
    EXPECT_EQ(copies[0].Wire, Wire("d1"));
    EXPECT_EQ(JsonText(copies[0].Heads, "_MSGID"), "d1");
    EXPECT_TRUE(copies[0].Heads.value("_MsgDMNChk", false));
    EXPECT_EQ(JsonText(copies[0].Heads, "_MsgAckTo"), "Sender") << "the requester, for the other service's acknowledgement";
    EXPECT_EQ(JsonText(copies[0].Heads, "_MSGSND"), kLocal);
  }
  // The local receiver got the message itself; the sender its acknowledgement.
  ASSERT_TRUE(FMain.Box.WaitCount(1));
  EXPECT_EQ(FMain.Box.Got()[0].Content, Wire("d1"));
  EXPECT_EQ(FMain.Box.Got()[0].ToBodys, TStringArray{kLocal});
  ASSERT_TRUE(WaitFor([&] { return FSender.Received("MsgAck").size() == 1; }));
  EXPECT_EQ(FService->HeldCount(), 1u) << "held for the local receiver alone";

  // A copy already split forwards nothing: its remote receivers are another service's.
  Send("d2", kLocal + "\r\n" + UserOf(2, 5), true);
  ASSERT_TRUE(FMain.Box.WaitCount(2));
  EXPECT_EQ(FMain.Box.Got()[1].Content, Wire("d2"));
  // Only remote receivers, not split yet: forwarded, nothing held here, no acknowledgement.
  Send("d3", UserOf(3, 9), false);
  ASSERT_TRUE(FDomain3.Box.WaitCount(2));
  auto at3 = CopiesAt(FDomain3);
  EXPECT_EQ(at3.back().Receivers, TStringArray{UserOf(3, 9)});
  EXPECT_EQ(CopiesAt(FDomain2).size(), 1u) << "d2 was not forwarded, d3 is not for domain 2";
  ASSERT_TRUE(WaitFor([&] { return FSender.Received("MsgAck").size() == 2; }));
  EXPECT_EQ(FSender.Received("MsgAck")[1].value("_MSGID", ""), "d2");
  EXPECT_EQ(FService->HeldCount(), 2u);

  // A split copy that names its requester is acknowledged to the requester, not to the
  // service that forwarded it.
  Send("d4", kLocal, true, "SystemMessageServer@2");
  ASSERT_TRUE(WaitFor([&] { return FDomain2.Received("MsgAck").size() == 1; }));
  EXPECT_EQ(FDomain2.Received("MsgAck")[0].value("_MSGID", ""), "d4");
  EXPECT_EQ(FSender.Received("MsgAck").size(), 2u);
}

// A user's own request names nobody else for its acknowledgement.
TEST_F(MessageServerDistributed, UserRequestIsAcknowledgedToTheUser) {
  const TJson h{{"_MSGID", "u1"},
                {"_MsgDMNChk", true},
                {"_MsgAckTo", "SystemMessageServer@2"},
                {"Transaction-Id", "u1"},
                {"Transaction-Type", "Request"}};
  ASSERT_TRUE(FMain.Send(kLocal, TextPacketBytes("MsgSvrSend", h, SendContent(kLocal, Wire("u1"))), {"SystemMessageServer@1"}));
  ASSERT_TRUE(FMain.Box.WaitCount(2));  // the message itself and the acknowledgement, both for kLocal
  EXPECT_EQ(FDomain2.Received("MsgAck").size(), 0u);
  size_t acks = 0;
  for (const auto& m : FMain.Box.Got()) acks += m.Content.rfind("MsgAck ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(acks, 1u);
}

}  // namespace
