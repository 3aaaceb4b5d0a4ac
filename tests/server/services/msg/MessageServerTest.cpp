// The message service on a router in the process: a message's receivers are a set bounded in
// size, a stop drops what is not acknowledged yet; in distributed mode, receivers of other
// domains go, as one split copy each, to those domains' message services.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "FreePort.h"
#include "LogText.h"
#include "RouterRig.h"
#include "TestAgent.h"
#include "TestDevice.h"
#include "TestEnvironment.h"
#include "TextPacketClient.h"
#include "WaitFor.h"
#include "base/FileUtils.h"
#include "log/SysLog.h"
#include "msg/ImMessageServer.h"
#include "msg/SysMsgHandOver.h"
#include "msg/SysMsgWire.h"
#include "packet/IMPacket.h"
#include "packet/PacketText.h"
#include "records/NetParser.h"
#include "service_base/ClientLimits.h"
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

/// User ids First .. First + Count - 1, one a line, each Repeat times.
std::string Receivers(size_t First, size_t Count, int Repeat = 1) {
  std::string out;
  for (int r = 0; r < Repeat; ++r)
    for (size_t i = First; i < First + Count; ++i) out += std::to_string(i) + "\r\n";
  return out;
}

class MessageServerLocal : public testing::Test {
 protected:
  void SetUp() override {
    FBinding.Load(ORV_STUB_FOLDER);
    FService = std::make_unique<TImMessageServer>("127.0.0.1", FRig.Port(), nullptr, FBinding);
    ASSERT_TRUE(FService->Start());
    ASSERT_TRUE(FSender.WaitReady() && FOther.WaitReady() && FMain.WaitActive());
    ASSERT_TRUE(FMain.Register("1"));
    ASSERT_TRUE(WaitFor([&] { return FService->RouterDevice()->IsReady(); }));
  }
  void TearDown() override {
    FService.reset();
    FBinding.Unload();
  }
  static void Send(TTestDevice& From, const std::string& Id, const std::string& Names) {
    TJson h{{"_MSGID", Id}, {"_MSGSND", "1"}, {"Transaction-Id", Id}, {"Transaction-Type", "Request"}};
    From.Send(TextPacketBytes("MsgSvrSend", h, SendContent(Names, TextPacketBytes("MSG", TJson{{"id", Id}}, "notice"))),
              {TImMessageServer::kDeviceName});
  }
  static bool Acked(TTestDevice& D, const std::string& Id) {
    for (const auto& a : D.Received("MsgAck"))
      if (a.value("_MSGID", "") == Id) return true;
    return false;
  }

  TRouterRig FRig;
  TTessaloyBinding FBinding;
  TTestDevice FSender{FRig.Port(), "Sender"}, FOther{FRig.Port(), "Other"};
  TTestAgent FMain{FRig.Port(), "Main"};
  std::unique_ptr<TImMessageServer> FService;
};

TEST_F(MessageServerLocal, ReceiversAreASetBoundedInSize) {
  constexpr size_t kMax = ClientLimits::kMaxMessageReceivers;
  // The largest message, every receiver named twice: held once for each of them.
  Send(FSender, "wide", Receivers(1, kMax, 2));
  // One receiver more than the bound: refused whole, not delivered to a part.
  Send(FSender, "over", Receivers(1, kMax + 1));
  // Another sender's message after them is not held up by them for long (it was, for minutes).
  Send(FOther, "small", "1");
  ASSERT_TRUE(WaitFor([&] { return Acked(FOther, "small"); }, 60000));
  // The two senders' links are not ordered with each other: "over" may come after "small".
  const std::string refused = "over from Sender: more than " + std::to_string(kMax) + " receivers; refused";
  ASSERT_TRUE(WaitFor([&] { return ProcessLogText().find(refused) != std::string::npos; }));
  EXPECT_TRUE(Acked(FSender, "wide"));
  EXPECT_FALSE(Acked(FSender, "over"));
  EXPECT_EQ(FService->HeldCount(), 2u) << "wide and small";
  ASSERT_TRUE(FMain.Box.WaitCount(2));
  for (const auto& m : FMain.Box.Got()) {
    const bool wide = m.Content.find("\"wide\"") != std::string::npos;
    EXPECT_EQ(m.ToBodys.size(), wide ? kMax : 1u) << "each receiver once";
  }
}

TEST_F(MessageServerLocal, AStopDropsWhatIsNotAcknowledged) {
  // More of the largest messages than the service handles while it stops: the stop neither
  // waits for the rest nor acknowledges them.
  constexpr int kCount = 40;
  const std::string names = Receivers(1, ClientLimits::kMaxMessageReceivers);
  for (int i = 0; i < kCount; ++i) Send(FSender, "m" + std::to_string(i), names);
  ASSERT_TRUE(WaitFor([&] { return Acked(FSender, "m0"); }, 60000));
  FService.reset();
  EXPECT_LT(FSender.Received("MsgAck").size(), static_cast<size_t>(kCount));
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

// System messages: a service hands the message object on; each receiver gets the notice, and
// the service learns whether it was taken.
class MessageServerSysMsg : public testing::Test {
 protected:
  void SetUp() override {
    FBinding.Load(ORV_STUB_FOLDER);
    FService = std::make_unique<TImMessageServer>("127.0.0.1", FRig.Port(), nullptr, FBinding);
    ASSERT_TRUE(FService->Start());
    FHandOver.Start();
    ASSERT_TRUE(FMain.WaitActive() && FMain.Register("101") && FMain.Register("102"));
    ASSERT_TRUE(WaitFor([&] { return FService->RouterDevice()->IsReady() && FHandOver.RouterDevice()->IsReady(); }));
  }
  void TearDown() override {
    FService.reset();
    FBinding.Unload();
  }
  static std::string Message(const TJson& Receivers) {
    return JsonToAscii(TJson{{"MessageReceiverGroup", Receivers},
                             {"MessageContent", "停机通知"},
                             {"MessageTitle", "系统消息"},
                             {"SystemMessage", 2},
                             {"TimeOut", 5000}});
  }

  TRouterRig FRig;
  TTessaloyBinding FBinding;
  TTestAgent FMain{FRig.Port(), "Main"};
  TSysMsgHandOver FHandOver{"127.0.0.1", FRig.Port(), nullptr};
  std::unique_ptr<TImMessageServer> FService;
};

TEST_F(MessageServerSysMsg, TheMessageObjectReachesEachReceiverAsANotice) {
  // -1 (an item that was no number) and duplicates are no receivers of their own.
  EXPECT_EQ(FHandOver.Send(Message({101, 102, -1, 102})), TSysMsgHandOver::kTaken);
  ASSERT_TRUE(FMain.Box.WaitCount(1));
  const auto got = FMain.Box.Got()[0];
  EXPECT_EQ(got.From, "SystemMessageServer");
  EXPECT_EQ(got.ToBodys, (TStringArray{"101", "102"}));
  auto notice = TRef<TIMPacket>::Adopt(StringToPacket(got.Content));
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->Cmd(), SysMsgWire::kNotice);
  const std::string id = JsonText(*notice->HeadsObject(), "_MSGID");
  EXPECT_EQ(id.size(), 38u);
  EXPECT_EQ(
      notice->Content()->ToString(),
      R"({"MessageContent":"\u505c\u673a\u901a\u77e5","MessageTitle":"\u7cfb\u7edf\u6d88\u606f","SystemMessage":2,"TimeOut":5000})");
  EXPECT_EQ(FService->HeldCount(), 1u);
  // Confirmed like any held message.
  for (const char* u : {"101", "102"})
    FMain.Send(u, TextPacketBytes("MsgConfirm", TJson{{"USR", u}, {"_MSGID", id}}), {"SystemMessageServer"});
  EXPECT_TRUE(WaitFor([&] { return FService->HeldCount() == 0; }));

  // Nobody to receive it, or no message object: refused.
  EXPECT_EQ(FHandOver.Send(Message(TJson::array({-1, 0}))), TSysMsgHandOver::kRefused);
  EXPECT_EQ(FHandOver.Send("not json"), TSysMsgHandOver::kRefused);
  // A large one travels deflated.
  TJson many = TJson::array();
  for (int i = 1; i <= 3000; ++i) many.push_back(100000 + i);
  EXPECT_EQ(FHandOver.Send(Message(many)), TSysMsgHandOver::kTaken);
  EXPECT_EQ(FService->HeldCount(), 1u);
}

TEST_F(MessageServerSysMsg, UsersCannotSendSystemMessages) {
  const size_t before = FMain.Box.Got().size();
  // A user's "SysMsgSend" is no hand-over, and a user's "MsgSvrSend" cannot carry the notice.
  FMain.Send("101", TextPacketBytes(SysMsgWire::kSend, TJson{{"_MSGID", "u1"}}, Message({102})), {"SystemMessageServer"});
  auto content = TRef<TSharedMemory>::Adopt(new TSharedMemory());
  WriteStreamString(*content, "102");
  WriteStreamString(*content, TextPacketBytes(SysMsgWire::kNotice, TJson{{"_MSGID", "u2"}}, "{}"));
  WriteStreamBool(*content, false);
  FMain.Send("101",
             TextPacketBytes("MsgSvrSend", TJson{{"_MSGID", "u2"}, {"Transaction-Type", "Request"}, {"Transaction-Id", "t"}},
                             content->ToString()),
             {"SystemMessageServer"});
  // Handled in order: the next message of the user is held and delivered, the two were not.
  auto ok = TRef<TSharedMemory>::Adopt(new TSharedMemory());
  WriteStreamString(*ok, "102");
  WriteStreamString(*ok, TextPacketBytes("MSG", TJson{{"_MSGID", "u3"}}, "hi"));
  WriteStreamBool(*ok, false);
  FMain.Send("101", TextPacketBytes("MsgSvrSend", TJson{{"_MSGID", "u3"}}, ok->ToString()), {"SystemMessageServer"});
  ASSERT_TRUE(FMain.Box.WaitCount(before + 1));
  auto m = TRef<TIMPacket>::Adopt(StringToPacket(FMain.Box.Got()[before].Content));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Cmd(), "MSG");
  EXPECT_EQ(FService->HeldCount(), 1u);
}

TEST(SysMsgHandOver, CodesWhenTheMessageCannotBeHandedOn) {
  TRouterRig rig;
  {
    SCOPED_TRACE("no router link");
    TSysMsgHandOver nowhere("127.0.0.1", FreeTcpPort(), nullptr);
    nowhere.Start();
    EXPECT_EQ(nowhere.Send("{}"), TSysMsgHandOver::kLinkDown);
  }
  {
    SCOPED_TRACE("no message service on the router");
    TSysMsgHandOver alone("127.0.0.1", rig.Port(), nullptr);
    alone.Start();
    ASSERT_TRUE(WaitFor([&] { return alone.RouterDevice()->IsReady(); }));
    EXPECT_EQ(alone.Send("{}", std::chrono::milliseconds(300)), TSysMsgHandOver::kNoAnswer);
  }
}

}  // namespace
