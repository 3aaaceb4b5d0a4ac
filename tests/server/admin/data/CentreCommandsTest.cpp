// The facade's own commands: ids, start pages, broadcasts, sub-commands, answer forms.
#include <sys/stat.h>

#include "AdminFixture.h"
#include "base/TextUtils.h"
#include "packet/IMHeads.h"

TEST_F(AdminFixture, IdsAreConsecutiveAndShared) {
  auto a = Root("GetID", {{"typeid", 1}});
  EXPECT_EQ(a->Heads()["result"], 101);
  EXPECT_EQ(Root("GetID", {{"typeid", 1}})->Heads()["result"], 102);
  EXPECT_EQ(Root("GetID", {{"typeid", 77}})->Heads()["result"], -1);
  EXPECT_EQ(Root("SetID", {{"typeid", 4}, {"value", 500}})->Heads()["result"], 501);
  EXPECT_EQ(Root("GetID", {{"typeid", 4}})->Heads()["result"], 501);
  EXPECT_EQ(Call("SetID", {{"typeid", 4}, {"value", 1}}, bToken)->Heads()["result"], -1);
}

TEST_F(AdminFixture, NewPageSavesAndReads) {
  auto save = [&](const std::string& v) {
    return Root("NewPage", {{"companyid", 1}, {"SaveNewPage", "SaveNewPage"}, {"page", v}});
  };
  EXPECT_EQ(JsonText(save("one")->Heads(), "state"), "成功");
  EXPECT_EQ(JsonText(save("two")->Heads(), "state"), "成功");
  const std::string stored = LoadTextFileUtf8(dir.file("data/NewPage/1/newpage.txt"));
  EXPECT_NE(stored.find("two"), std::string::npos);
  EXPECT_EQ(stored.find("Token"), std::string::npos);
  auto fresh = Root("NewPage", {{"companyid", 1}, {"GetNewPage", "GetNewPage"}, {"NPMD5", "x"}});
  EXPECT_EQ(ParseJson(fresh->Content()->ToString())["page"], "two");
  auto same = Root("NewPage", {{"companyid", 1}, {"GetNewPage", "GetNewPage"}, {"NPMD5", MD5String(stored)}});
  EXPECT_EQ(same->GetContentSize(), 0);
  EXPECT_EQ(JsonText(Call("NewPage", {{"companyid", 1}, {"SaveNewPage", "SaveNewPage"}}, bToken)->Heads(), "result"),
            kNoRightText);
}

TEST_F(AdminFixture, SysMsgBroadCastNeverClaimsDelivery) {
  auto none = Root("SysMsgBroadCast", {{"companyid", 1}, {"SysTitle", "t"}, {"SysCNT", "c"}});
  EXPECT_EQ(ParseJson(none->Content()->ToString())["state"], "失败!");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM integrate"), 0);
  AddUser(1, "u", AddDept(1, "D"));
  auto some = Root("SysMsgBroadCast", {{"companyid", 1}, {"SysTitle", "t"}, {"SysCNT", "c"}});
  EXPECT_EQ(ParseJson(some->Content()->ToString())["state"], "失败,错误代码：0");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM integrate WHERE messagestyleid = 1"), 1);
}

TEST_F(AdminFixture, DisposePubFunSubCommands) {
  const std::string u = AddUser(1, "u", AddDept(1, "D"));
  auto sub = [&](const TJson& o, const std::string& token) {
    return Result(Call("DisposePubFun", {{"request", o.dump()}}, token));
  };
  EXPECT_EQ(sub({{"cmd", "nope"}}, rootToken), R"({"result":""})");
  EXPECT_EQ(Result(Root("DisposePubFun", {{"request", "not json"}})), R"({"result":""})");
  EXPECT_EQ(sub({{"cmd", "MsnPost"}, {"userid", u}, {"msncode", "longer-code"}, {"msnps", "x"}}, rootToken), R"({"result":"1"})");
  // The file holds a password: 0600 even where an older copy was readable by others.
  const std::string msn = dir.file("data/Msn/" + u + ".txt");
  ::chmod(msn.c_str(), 0644);
  EXPECT_EQ(sub({{"cmd", "MsnPost"}, {"userid", u}, {"msncode", "c"}, {"msnps", "y"}}, rootToken), R"({"result":"1"})");
  struct stat st {};
  ASSERT_EQ(::stat(msn.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(sub({{"cmd", "GetMsnNumber"}, {"userid", u}}, rootToken), R"({"msncode":"c","msnps":"y"})");
  EXPECT_EQ(sub({{"cmd", "GetMsnNumber"}, {"userid", u}}, bToken), "");
  for (const char* bad : {"../x", "1/2", "", "..", "1x"})
    EXPECT_NE(sub({{"cmd", "MsnPost"}, {"userid", bad}, {"msncode", "c"}}, rootToken), R"({"result":"1"})") << bad;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("data/Msn")), {}), 1);
  EXPECT_EQ(Result(Root("PushDataToMap")), "<none>");
}

TEST(AdminAnswerForms, StreamsTransactionsAndSessions) {
  TRef<TIMPacket> req = TRef<TIMPacket>::Adopt(new TIMPacket(true));
  req->SetCmd("X");
  req->SetTransactionID("T1");
  req->SetTransatcionType(TNetTransactionType::taRequest);
  SetRequestSession(req->Heads(), {{"a", "1"}});
  auto plain = MakeStreamResponse(req.get(), std::string(1024, 'x'));
  EXPECT_EQ(plain->GetContentSize(), 1024);
  EXPECT_FALSE(plain->Heads().contains("Content-Encoding"));
  EXPECT_EQ(plain->TransactionID(), "T1");
  EXPECT_EQ(plain->TransatcionType(), TNetTransactionType::taResponse);
  EXPECT_EQ(GetRequestSessionValue(plain->Heads(), "a"), "1");
  auto zipped = MakeStreamResponse(req.get(), std::string(1025, 'x'));
  EXPECT_EQ(JsonText(zipped->Heads(), "Content-Encoding"), "ZIP");
  EXPECT_TRUE(zipped->CompressCheckWhenRead());
  EXPECT_EQ(zipped->Content()->ToString(), std::string(1025, 'x'));
  auto empty = MakeStreamResponse(req.get(), "");
  EXPECT_EQ(JsonInt(empty->Heads(), "ResponseNo"), 200);
  EXPECT_EQ(empty->GetContentSize(), 0);
  TRef<TIMPacket> bare = TRef<TIMPacket>::Adopt(new TIMPacket(true));
  auto n = MakeNAnswer(bare.get(), "r");
  EXPECT_EQ(n->HeadsAsString(), R"({"result":"r"})");
  EXPECT_EQ(MakeResponse(bare.get(), 200)->TransatcionType(), TNetTransactionType::taNone);
}
