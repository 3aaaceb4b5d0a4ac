// A system message through the real `server` program: the console's "SysMsgBroadCast" reaches
// the administration data server, which hands it to the message service; a member who is
// online gets it at once, one who is offline collects it from the dynamic data service, and a
// user of another company gets nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "ConsoleClient.h"
#include "FreePort.h"
#include "ImClient.h"
#include "ServerProgram.h"
#include "TempDir.h"
#include "TestDb.h"
#include "TestEnvironment.h"
#include "TestKeys.h"
#include "WaitFor.h"
#include "base/Digest.h"

namespace {
constexpr const char* kDb = "sysmsg_road";

/// A text packet's wire bytes split again.
TTextPacket ParseWire(const std::string& Wire) {
  TTextPacket p;
  const size_t l1 = Wire.find("\r\n");
  const size_t l2 = l1 == std::string::npos ? l1 : Wire.find("\r\n", l1 + 2);
  if (l2 == std::string::npos) return p;
  p.Cmd = Wire.substr(0, Wire.find(' '));
  p.Heads = ParseJson(Wire.substr(l1 + 2, l2 - l1 - 2));
  p.Content = Wire.substr(l2 + 2);
  return p;
}

class SysMsgRoad : public testing::Test {
 protected:
  void SetUp() override {
    FKeys = InstallTestKeys(FKeysDir.path());
    CreateTestDatabase(kDb);
    std::string users;
    for (const auto& [id, name] : {std::pair{1001, "alice"}, {1002, "bob"}, {1003, "carol"}})
      users += std::string(users.empty() ? "" : ",") + "(" + std::to_string(id) + ", '" + name + "', '" +
               MD5String(std::string(name) + "-pw") + "', '" + name + "')";
    RunTestSql(kDb,
               "INSERT INTO company (companyid, caption) VALUES (1, 'One'), (2, 'Two');"
               "INSERT INTO employee (userid, username, password, realname) VALUES " +
                   users +
                   ";"
                   "INSERT INTO dept (deptid, superid, companyid, caption) VALUES ('d1', '', 1, 'D1'), ('d2', '', 2, 'D2');"
                   "INSERT INTO deptemp (userid, deptid, companyid) VALUES (1001, 'd1', 1), (1002, 'd1', 1), (1003, 'd2', 2);"
                   "INSERT INTO manager_user (logname, password, companyid) VALUES ('boss', '" +
                   MD5String("secret") + "', 1);");
    FServer = std::make_unique<TServerProgram>(ORV_SERVER_PROGRAM, ORV_TESSALOY_LIBRARY, FKeys);
    FServer->WriteFile("config.ini", "[router]\nport=" + std::to_string(FreeTcpPort()) + "\n[imserver]\nip=127.0.0.1\nport=" +
                                         std::to_string(FIm) + "\n[PresenceServer]\nport=" + std::to_string(FreeTcpPort()) +
                                         "\n[DataBaseMainServer]\nip=127.0.0.1\nport=" + std::to_string(FAdmin) +
                                         "\n[GroupChatServer]\nip=127.0.0.1\nport=" + std::to_string(FreeTcpPort()) +
                                         "\n[DataServer]\nport=" + std::to_string(FData) + "\n" + FileServicesConfig());
    WriteTestDbIni(FServer->File("db.ini"), kDb);
    FServer->Start();
    ASSERT_TRUE(FServer->WaitStarted()) << FServer->Log();
  }

  /// Name of company Company, logged in and registered; nil when that did not happen in 20 s.
  std::unique_ptr<TImClient> Online(const std::string& Name, int Company = 1) {
    std::unique_ptr<TImClient> c;
    const bool in = WaitFor(
        [&] {
          c = TImClient::Connect(FIm);
          if (!c) return false;
          c->Peer->SendPacket("LOGIN", TJson{{"LoginDevice", 0},
                                             {"CCode", c->CCode()},
                                             {"UserName", Name},
                                             {"Ticket", MD5String(MD5String(Name + "-pw") + c->Challenge)},
                                             {"CompanyID", Company}});
          auto r = c->Peer->ReadPacketOf("LOGINRSP");
          if (!r || JsonInt(r->Heads, "Error", -1) != 0) return false;
          c->UserId = JsonInt(r->Heads, "UserId", -1);
          return c->Register() == 0;
        },
        20000);
    return in ? std::move(c) : nullptr;
  }
  /// The user's waiting messages (wire texts) from the dynamic data service, with a ticket of C.
  TJson PickUp(TImClient& C, const std::string& Name, int& Sn) {
    auto d = TTextPacketClient::Connect(FData);
    if (!d) return TJson();
    ++Sn;
    d->SendPacket("GetOfflineMsg", TJson{{"uid", C.UserId},
                                         {"Ticket_Promulgator", C.ServerName},
                                         {"Ticket_ID", C.Challenge},
                                         {"Ticket_Psw", TImClient::Ticket(MD5String(Name + "-pw"), Sn)},
                                         {"Ticket_SN", Sn}});
    auto r = d->ReadPacketOf("Response", 15000);
    return r ? ParseJson(r->Content) : TJson();
  }

  TempDir FKeysDir;
  std::string FKeys;
  const int FIm = FreeTcpPort(), FData = FreeTcpPort(), FAdmin = FreeTcpPort();
  std::unique_ptr<TServerProgram> FServer;
};

TEST_F(SysMsgRoad, TheConsolesBroadcastReachesTheCompanysMembers) {
  auto alice = Online("alice");
  ASSERT_TRUE(alice);
  TConsoleClient console(FAdmin);
  ASSERT_EQ(console.LogIn("boss", "secret", 1).ResponseNo(), 200);

  // The administration server's router link comes up after its start: until then nothing is
  // handed on and the answer says so (code 3).
  std::string state;
  ASSERT_TRUE(WaitFor(
      [&] {
        TConsoleAnswer a = console.Ask("SysMsgBroadCast",
                                       {{"companyid", 1}, {"SysTitle", "系统消息"}, {"SysCNT", "今晚停机"}, {"TimeOut", 5000}});
        state = a.Ok ? JsonText(ParseJson(a.Content), "state") : "no answer";
        if (state == "失败,错误代码：3") std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return state != "失败,错误代码：3";
      },
      20000));
  EXPECT_EQ(state, "成功!");

  // Online: a "MSG" from the message service holding the notice.
  auto m = alice->Peer->ReadPacketOf("MSG", 15000);
  ASSERT_TRUE(m);
  EXPECT_EQ(JsonText(m->Heads, "From"), "SystemMessageServer");
  const TTextPacket notice = ParseWire(m->Content);
  EXPECT_EQ(notice.Cmd, "SysMsgNty");
  const std::string id = JsonText(notice.Heads, "_MSGID");
  ASSERT_FALSE(id.empty());
  const TJson body = ParseJson(notice.Content);
  EXPECT_EQ(body["MessageTitle"], "系统消息");
  EXPECT_EQ(body["MessageContent"], "今晚停机");
  EXPECT_EQ(body["TimeOut"], 5000);
  EXPECT_EQ(body["SystemMessage"], 2);
  EXPECT_EQ(body["MessageStyleID"], 1);
  EXPECT_TRUE(body["MessageDT"].is_number());
  EXPECT_FALSE(body.contains("MessageReceiverGroup"));
  alice->SendMsg(TJson{{"Bodys", {"SystemMessageServer"}}},
                 TextPacketBytes("MsgConfirm", TJson{{"USR", "1001"}, {"_MSGID", id}}));

  // Offline: bob collects the same notice once the 20 s wait for confirmations has passed.
  auto bob = Online("bob");
  ASSERT_TRUE(bob);
  int bobSn = 0;
  TJson waiting;
  WaitFor(
      [&] {
        waiting = PickUp(*bob, "bob", bobSn);
        if (waiting.is_array() && !waiting.empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return false;
      },
      45000);
  ASSERT_TRUE(waiting.is_array());
  ASSERT_EQ(waiting.size(), 1u) << waiting.dump();
  EXPECT_EQ(waiting[0], m->Content);
  // The confirmed receiver and the other company's user have nothing waiting.
  int aliceSn = 0, carolSn = 0;
  EXPECT_EQ(PickUp(*alice, "alice", aliceSn), TJson::array());
  auto carol = Online("carol", 2);
  ASSERT_TRUE(carol);
  EXPECT_EQ(PickUp(*carol, "carol", carolSn), TJson::array());
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  InstallTestEnvironment();
  return RUN_ALL_TESTS();
}
