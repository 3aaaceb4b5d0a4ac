// The facade's own commands: ids, start pages, broadcasts, sub-commands, answer forms.
#include <sys/stat.h>

#include "AdminFixture.h"
#include "base/TextUtils.h"
#include "packet/IMHeads.h"

// GetID raises the stored counter and answers the new value: the seeded 100 gives 101, then 102. A
// typeid without a counter row answers -1.
TEST_F(AdminFixture, IdsAreConsecutiveAndShared) {
  auto a = Root("GetID", {{"typeid", 1}});
  EXPECT_EQ(a->Heads()["result"], 101);
  EXPECT_EQ(Root("GetID", {{"typeid", 1}})->Heads()["result"], 102);
  EXPECT_EQ(Root("GetID", {{"typeid", 77}})->Heads()["result"], -1);
  // SetID with 500 answers 501, the next id, without using it up: the GetID that follows gives 501
  // as well.
  EXPECT_EQ(Root("SetID", {{"typeid", 4}, {"value", 500}})->Heads()["result"], 501);
  EXPECT_EQ(Root("GetID", {{"typeid", 4}})->Heads()["result"], 501);
  // Setting a counter is refused to a manager of one company, and the refusal is the number -1
  // here, not the usual text.
  EXPECT_EQ(Call("SetID", {{"typeid", 4}, {"value", 1}}, bToken)->Heads()["result"], -1);
}

TEST_F(AdminFixture, NewPageSavesAndReads) {
  // The page travels as a head, next to the "Token" head that Root adds; the stored text is
  // checked further down for the absence of that token.
  auto save = [&](const std::string& v) {
    return Root("NewPage", {{"companyid", 1}, {"SaveNewPage", "SaveNewPage"}, {"page", v}});
  };
  EXPECT_EQ(JsonText(save("one")->Heads(), "state"), "成功");
  EXPECT_EQ(JsonText(save("two")->Heads(), "state"), "成功");
  const std::string stored = LoadTextFileUtf8(dir.file("data/NewPage/1/newpage.txt"));
  // The second save must have replaced the first page, and the file must not keep the session
  // token of the manager who saved it.
  EXPECT_NE(stored.find("two"), std::string::npos);
  EXPECT_EQ(stored.find("Token"), std::string::npos);
  // The client sends the MD5 of the page it already has. "x" matches nothing, so the page comes
  // back; the MD5 of the whole stored file matches, so the answer has no content.
  auto fresh = Root("NewPage", {{"companyid", 1}, {"GetNewPage", "GetNewPage"}, {"NPMD5", "x"}});
  EXPECT_EQ(ParseJson(fresh->Content()->ToString())["page"], "two");
  auto same = Root("NewPage", {{"companyid", 1}, {"GetNewPage", "GetNewPage"}, {"NPMD5", MD5String(stored)}});
  EXPECT_EQ(same->GetContentSize(), 0);
  EXPECT_EQ(JsonText(Call("NewPage", {{"companyid", 1}, {"SaveNewPage", "SaveNewPage"}}, bToken)->Heads(), "result"),
            kNoRightText);
}

TEST_F(AdminFixture, SysMsgBroadCastHandsTheMessageOn) {
  // The outcome is in the JSON content of the answer, not in its heads.
  auto state = [&](const TRef<TIMPacket>& a) { return JsonText(ParseJson(a->Content()->ToString()), "state"); };
  const TJson heads = {{"companyid", 1}, {"SysTitle", "t"}, {"SysCNT", "c"}, {"TimeOut", 3000}};
  // Company 1 has no members yet, so there is nobody to send to and no integrate row is written.
  EXPECT_EQ(state(Root("SysMsgBroadCast", heads)), "失败!");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM integrate"), 0);
  const std::string u = AddUser(1, "u", AddDept(1, "D")), v = AddUser(1, "v", AddDept(1, "E"));
  // A member of company 2, who must not turn up among the receivers of a message to company 1.
  AddUser(2, "w", AddDept(2, "F"));
  // No channel: the server joins no router.
  EXPECT_EQ(state(Root("SysMsgBroadCast", heads)), "失败,错误代码：2");
  // The message is recorded even though sending failed. The same count further down is still 1
  // after two more broadcasts, so repeats do not pile up rows.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM integrate WHERE messagestyleid = 1"), 1);
  // The channel gets the message object: the company's members, "TimeOut", no sender.
  std::vector<TJson> sent;
  // Captured by reference, so changing it later changes what the channel returns: 1 counts as
  // success, another value is shown as the error code.
  int code = 1;
  centre->SetSysMsgChannel([&](const std::string& m) {
    sent.push_back(ParseJson(m));
    return code;
  });
  EXPECT_EQ(state(Root("SysMsgBroadCast", heads)), "成功!");
  ASSERT_EQ(sent.size(), 1u);
  // Receivers are numbers, not texts, in the order the users were added.
  EXPECT_EQ(sent[0]["MessageReceiverGroup"], TJson::array({std::stoll(u), std::stoll(v)}));
  EXPECT_EQ(sent[0]["TimeOut"], 3000);
  EXPECT_EQ(sent[0]["MessageTitle"], "t");
  EXPECT_EQ(sent[0]["MessageContent"], "c");
  EXPECT_EQ(sent[0]["SystemMessage"], 2);
  EXPECT_FALSE(sent[0].contains("SenderID"));
  code = 4;
  EXPECT_EQ(state(Root("SysMsgBroadCast", heads)), "失败,错误代码：4");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM integrate WHERE messagestyleid = 1"), 1);
  // A manager of another company is refused before anything is sent.
  EXPECT_EQ(Result(Call("SysMsgBroadCast", heads, bToken)), kNoRightText);
  // One call returned 1 and one returned 4; the refused broadcast did not reach the channel.
  EXPECT_EQ(sent.size(), 2u);
}

TEST_F(AdminFixture, DisposePubFunSubCommands) {
  const std::string u = AddUser(1, "u", AddDept(1, "D"));
  // The sub-command is JSON text inside the "request" head, and the "result" that comes back is
  // JSON text too, so the tests compare whole strings.
  auto sub = [&](const TJson& o, const std::string& token) {
    return Result(Call("DisposePubFun", {{"request", o.dump()}}, token));
  };
  // An unknown sub-command and a request that does not parse get the same empty result.
  EXPECT_EQ(sub({{"cmd", "nope"}}, rootToken), R"({"result":""})");
  EXPECT_EQ(Result(Root("DisposePubFun", {{"request", "not json"}})), R"({"result":""})");
  // Saves a longer code first, so that the later save of "c" would leave stray bytes behind if the
  // old file were not fully replaced.
  EXPECT_EQ(sub({{"cmd", "MsnPost"}, {"userid", u}, {"msncode", "longer-code"}, {"msnps", "x"}}, rootToken), R"({"result":"1"})");
  // The file holds a password: 0600 even where an older copy was readable by others.
  const std::string msn = dir.file("data/Msn/" + u + ".txt");
  ::chmod(msn.c_str(), 0644);
  EXPECT_EQ(sub({{"cmd", "MsnPost"}, {"userid", u}, {"msncode", "c"}, {"msnps", "y"}}, rootToken), R"({"result":"1"})");
  struct stat st {};
  ASSERT_EQ(::stat(msn.c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type, so the comparison is with 0600
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(sub({{"cmd", "GetMsnNumber"}, {"userid", u}}, rootToken), R"({"msncode":"c","msnps":"y"})");
  // The user belongs to company 1, so the manager of company 2 gets an empty result and no stored
  // values.
  EXPECT_EQ(sub({{"cmd", "GetMsnNumber"}, {"userid", u}}, bToken), "");
  // The userid becomes part of a file name, so path parts, an empty id and ids that are not plain
  // digits must not be accepted. The folder still holding one file shows that none of them wrote
  // there.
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
  // 1024 bytes is the longest content sent as it is; one byte more, as in the next case, is
  // zipped.
  auto plain = MakeStreamResponse(req.get(), std::string(1024, 'x'));
  EXPECT_EQ(plain->GetContentSize(), 1024);
  EXPECT_FALSE(plain->Heads().contains("Content-Encoding"));
  // The answer takes over the transaction id and session values of the request, and its type turns
  // from request to response, so the caller can match the two.
  EXPECT_EQ(plain->TransactionID(), "T1");
  EXPECT_EQ(plain->TransatcionType(), TNetTransactionType::taResponse);
  EXPECT_EQ(GetRequestSessionValue(plain->Heads(), "a"), "1");
  auto zipped = MakeStreamResponse(req.get(), std::string(1025, 'x'));
  EXPECT_EQ(JsonText(zipped->Heads(), "Content-Encoding"), "ZIP");
  // Inflates the content in place, which is why the next line can compare it with the original
  // text.
  EXPECT_TRUE(zipped->CompressCheckWhenRead());
  EXPECT_EQ(zipped->Content()->ToString(), std::string(1025, 'x'));
  auto empty = MakeStreamResponse(req.get(), "");
  EXPECT_EQ(JsonInt(empty->Heads(), "ResponseNo"), 200);
  EXPECT_EQ(empty->GetContentSize(), 0);
  // A request without a transaction gives an answer without one: the heads hold nothing but the
  // result, and the type stays taNone.
  TRef<TIMPacket> bare = TRef<TIMPacket>::Adopt(new TIMPacket(true));
  auto n = MakeNAnswer(bare.get(), "r");
  EXPECT_EQ(n->HeadsAsString(), R"({"result":"r"})");
  EXPECT_EQ(MakeResponse(bare.get(), 200)->TransatcionType(), TNetTransactionType::taNone);
}
