// The nineteen dbhandle request types of libTessaloy.so, driven through dbhandle with a
// capturing callback: reply heads and bodies, the cases that send no reply, digests, files
// beside the server, the mail push, message records and portal items.
#include <filesystem>

#include "OrgFixture.h"
#include "base/KeyStore.h"
#include "base/StringCipher.h"
#include "base/TextUtils.h"
#include "base/TimeUtilsEx.h"
#include "base/ZipContent.h"

namespace {

using RequestHandlersTest = OrgTest;

// heads is taken by value, so the caller's object stays as it is. An existing requesttype would be
// overwritten, and without a second argument the request carries its type alone.
TJson Req(const char* type, TJson heads = TJson::object()) {
  heads["requesttype"] = type;
  return heads;
}

TEST_F(RequestHandlersTest, TypesMatchWithoutCaseAndBadCallsAnswerNothing) {
  // Lower case reaches the same handler; a size of 0 still runs it.
  TCapturedReply a = AskOne({{"requesttype", "searchcompanysinfo"}});
  EXPECT_EQ(a.heads, "{}");
  // Golden parses the readable text and writes it as the library does, escapes included, so the
  // comparison is of exact bytes while the source stays legible.
  EXPECT_EQ(a.body, Golden(R"([{"id":1,"caption":"甲公司"},{"id":2,"caption":"Beta"}])"));
  EXPECT_EQ(a.context, "ctx");
  // Calls that fail or that their type answers with silence.
  const std::vector<std::pair<TJson, std::string>> silent = {
      {Req("BlurSearchUserInfo", {{"BlurSearchUserInfo", {{"realname", "张"}, {"tag", 1}}}}), ""},
      {Req("BlurSearchUserInfo"), ""},
      {Req("SearchDeptRecursiveInfo", {{"SearchDeptRecursiveInfo", "not an array"}}), ""},
      {Req("SetMsnMessage"), ""},
      {Req("GetFriendsBase", {{"useridlist", ""}}), ""},
      {Req("GetFriendsBase", {{"useridlist", "1) OR (1=1,x"}}), ""},
      {Req("GetSetAddressBook", {{"userid", "0"}, {"requesttag", 1}}), ""},
      {Req("GetSetAddressBook", {{"userid", "../101"}, {"requesttag", 1}}), ""},
      {Req("GetSetAddressBook", {{"userid", ""}, {"requesttag", 0}}), ""},
      {{{"requesttype", "NoSuchType"}}, ""},
  };
  // Ask clears the captured replies before each call, so an empty list means that this call sent
  // nothing. The first entry differs from the search that answers in the next test only in tag, 1
  // instead of 0; the others lack or malform an argument or name an unknown type.
  for (const auto& [heads, body] : silent) EXPECT_TRUE(Ask(heads, body).empty()) << JsonToUtf8(heads);
  EXPECT_FALSE(Exists("data/AddressBook/0"));

  // Without a callback the work is done and the reply dropped.
  FBinding.SetDbHandleCallback(nullptr);
  const std::string records = R"([{"mail":"a@x","content":"hi","dt":"2024-01-02 03:04:05","msgtype":0,"recmail":"b@x"}])";
  EXPECT_TRUE(Ask(Req("SetMsnMessage"), records).empty());
  // With no callback an empty reply list proves nothing, so the row count is what shows that the
  // record was stored.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM msn"), 1);
}

TEST_F(RequestHandlersTest, SearchesAndLists) {
  TCapturedReply blur = AskOne(Req("BlurSearchUserInfo", {{"BlurSearchUserInfo", {{"realname", "张"}, {"tag", 0}}}}));
  EXPECT_EQ(blur.heads, "{}");
  // 101 belongs to two departments, d3 and dl1, so the search yields one item per membership
  // rather than one per person.
  EXPECT_EQ(blur.body, Golden(R"([{"eid":1,"deptid":"d3","userid":101,"realname":"张三"},)"
                              R"({"eid":1,"deptid":"dl1","userid":101,"realname":"张三"}])"));
  // Quotes and wildcards in the text are values.
  EXPECT_EQ(AskOne(Req("BlurSearchUserInfo", {{"BlurSearchUserInfo", R"({"realname":"' OR '1'='1","tag":0})"}})).body, "[]");

  TJson items = TJson::array({{{"eid", 1}, {"deptid", "d3"}},
                              {{"eid", 1}, {"deptid", "dl1"}},
                              {{"eid", 1}, {"deptid", "zz"}},
                              {{"eid", 5}, {"deptid", "d3"}}});
  TCapturedReply paths = AskOne(Req("SearchDeptRecursiveInfo", {{"SearchDeptRecursiveInfo", items}}));
  TJson named = ParseJson(paths.body);
  ASSERT_EQ(named.size(), 4u);
  // The path follows the parents upwards but is written from the company down: d3 has parent d2,
  // d2 has d1, and d1's parent 0 ends the chain. The blanks in the caption of d3 are kept.
  EXPECT_EQ(named[0]["deptname"], "甲公司/总部/研发/ 平台 ");
  EXPECT_EQ(named[1]["deptname"], "甲公司/环二/环一");  // the loop ends at the first department seen twice
  // An unknown department leaves the company name alone; the next item has an unknown company, 5,
  // and gets an empty path even though d3 exists in company 1.
  EXPECT_EQ(named[2]["deptname"], "甲公司");
  EXPECT_EQ(named[3]["deptname"], "");

  TCapturedReply friends = AskOne(Req("GetFriendsBase", {{"useridlist", "102,x,101,1) OR (1=1,102"}}));
  EXPECT_EQ(friends.heads, R"({"ResponseNo":200})");
  // Of the five parts, x and the SQL fragment are dropped and the second 102 counts once, which
  // leaves 102 and 101; the reply starts with 101 although 102 was asked for first.
  EXPECT_EQ(ParseJson(friends.body).size(), 2u);
  EXPECT_EQ(ParseJson(friends.body)[0]["exkey"], "101");

  TCapturedReply card = AskOne(Req("GetUserVCard", {{"requestvalue", "101"}}));
  EXPECT_EQ(card.heads, R"({"requestvalue":"101","ResponseNo":200})");
  // The card joins the names of both departments with a semicolon and trims them: the stored
  // caption of d3 has blanks around it, which the department path above keeps.
  EXPECT_EQ(card.body, Golden(R"({"caption":"甲公司","realname":"张三","duty":"工程师","sex":"女","mobile":"13800000001",)"
                              R"("telphone":"010-1","fax":"010-9","email":"a@x.cn","desc":"说明","dept":"平台;环一"})"));
  TCapturedReply none = AskOne(Req("GetUserVCard", {{"requestvalue", "abc"}}));
  // An id that is no number is read as 0 and echoed that way; the reply still says 200, and only
  // its empty body tells that nobody was found.
  EXPECT_EQ(none.heads, R"({"requestvalue":"0","ResponseNo":200})");
  EXPECT_EQ(none.body, "");

  // Names of a company's members, and nothing when the client's copy is current.
  TCapturedReply names = AskOne(Req("UIDRealName", {{"companyid", 1}, {"MD5", ""}}));
  EXPECT_EQ(names.heads, R"({"requestvalue":1,"ResponseNo":200})");
  // Company 1 also has member 104, but without an employee row there is no name to give; 103
  // belongs to company 2.
  EXPECT_EQ(names.body, Golden(R"({"101":"张三","102":"Bob"})"));
  // The digest covers the body exactly as sent, escapes included, so a client has to hash the
  // received bytes and not a re-encoded text.
  TCapturedReply same = AskOne(Req("UIDRealName", {{"companyid", 1}, {"MD5", MD5String(names.body)}}));
  EXPECT_EQ(same.heads, R"({"requestvalue":1,"ResponseNo":200})");
  EXPECT_EQ(same.body, "");

  // Contact codes: the column by type (low 8 bits), decimal ids only.
  const TJson ids = TJson::array({"101", 102, "1) OR (1=1"});
  // For type 0 IsMobile decides between the mobile and the telephone number; type 9 gives the
  // mobile number even when it is false. 256 + 3 is 259, whose low 8 bits are 3, so it selects the
  // fax number like type 3.
  struct TCode {
    int type;
    bool mobile;
    const char* alice;
  } codes[] = {{0, true, "13800000001"}, {0, false, "010-1"},       {3, false, "010-9"},     {5, false, "a@x.cn"},
               {4, false, "010-1"},      {9, false, "13800000001"}, {256 + 3, true, "010-9"}};
  for (const auto& c : codes) {
    TCapturedReply r = AskOne(
        Req("GetUserOperatCommonCode", {{"OperatCommonCodeType", c.type}, {"IsMobile", c.mobile}, {"BlurSearchUserInfo", ids}}));
    SCOPED_TRACE(c.type);
    EXPECT_EQ(r.heads, "{}");
    TJson list = ParseJson(r.body);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], TJson({{"id", 101}, {"cd", c.alice}, {"rn", "张三"}}));
  }
  TCapturedReply missing = AskOne(Req("GetUserOperatCommonCode", {{"OperatCommonCodeType", 0}}));
  EXPECT_EQ(missing.heads, "{}");
  EXPECT_EQ(missing.body, "");
}

TEST_F(RequestHandlersTest, BaseInformationReadAndChange) {
  const TJson ask = Req("GetUserInfo", {{"requestfun", "GetUserBaseInfo"}, {"userid", "101"}, {"requestvalue", ""}});
  TCapturedReply first = AskOne(ask);
  TJson heads = first.Heads();
  EXPECT_EQ(heads["realname"], "张三");
  EXPECT_EQ(heads["age"], "30");
  EXPECT_EQ(heads["descs"], "说明");
  EXPECT_EQ(heads["dept"], "平台;环一");
  EXPECT_EQ(heads["GetUserInfo_Result"], "1");
  // The body is the reply head without the result member, in the same member order, so removing
  // that member must reproduce the body text exactly.
  heads.erase("GetUserInfo_Result");
  EXPECT_EQ(first.body, JsonToAscii(heads));
  // The client's copy is current: only the result, no body.
  TJson again = ask;
  again["requestvalue"] = MD5String(first.body);
  TCapturedReply current = AskOne(again);
  EXPECT_EQ(current.heads, R"({"GetUserInfo_Result":"1"})");
  EXPECT_EQ(current.body, "");

  const TJson set = Req("SetUserInfo", {{"requestfun", "SetUserBaseInfo"}, {"userid", "102"}});
  const std::string info = R"({"realname":"Robert","age":"41","descs":"d","city":"京"})";
  TCapturedReply changed = AskOne(set, info);
  EXPECT_EQ(changed.Heads()["SetUserInfo_Result"], "1");
  EXPECT_EQ(changed.Heads()["requestfun"], "SetUserBaseInfo");
  EXPECT_EQ(changed.body, info);
  // The change replaces more than the fields it is given: bob had a mobile number, but info has
  // none, so it is now empty, and the missing birthday becomes 1970-01-01. A client must send the
  // values it wants to keep.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM employee WHERE userid = 102 AND realname = 'Robert' AND age = 41 AND "
                  "birthday = '1970-01-01' AND mobile = '' AND description = 'd'"),
            1);
  // The same values again still count as a change of an existing row.
  EXPECT_EQ(AskOne(set, info).Heads()["SetUserInfo_Result"], "1");
  // No body, a body that is no object, an unknown user: nothing changes.
  TJson unknown = set;
  unknown["userid"] = "555";
  EXPECT_EQ(AskOne(set).Heads()["SetUserInfo_Result"], "0");
  EXPECT_EQ(AskOne(set, "[1,2]").Heads()["SetUserInfo_Result"], "0");
  EXPECT_EQ(AskOne(unknown, info).Heads()["SetUserInfo_Result"], "0");
  // Counting by name over the whole table also catches a row inserted for user 555 or an update
  // that hit someone else.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM employee WHERE realname = 'Robert'"), 1);
  EXPECT_EQ(AskOne(Req("SetUserInfo", {{"requestfun", "Other"}, {"userid", "102"}}), info).Heads()["SetUserInfo_Result"], "0");
  // Another function echoes the request.
  TJson other = Req("GetUserInfo", {{"requestfun", "Nope"}, {"userid", "101"}});
  TCapturedReply echo = AskOne(other, "x");
  EXPECT_EQ(echo.Heads(), other);
  EXPECT_EQ(echo.body, "");
}

TEST_F(RequestHandlersTest, FacePictureReplacedAndReadBack) {
  const TJson set =
      Req("SetUserInfo", {{"requestfun", "SetUserFaceInfo"}, {"userid", "101"}, {"requestarg", {{"subfix", ".png"}}}});
  const std::string name1 = AskOne(set, "PNG-1").Heads()["SetUserInfo_Result"];
  // 38 characters are the length of a GUID in braces: 32 digits, 4 hyphens and 2 braces. With the
  // 4 of .png the name is 42 long.
  ASSERT_EQ(name1.size(), 38u + 4u) << name1;
  EXPECT_EQ(name1.substr(38), ".png");
  EXPECT_EQ(LoadTextFileUtf8(File("data/face/" + name1)), "PNG-1");
  // A second picture replaces the first; a suffix that is no extension becomes ".jpg".
  TJson bad = set;
  bad["requestarg"]["subfix"] = "/../x";
  const std::string name2 = AskOne(bad, "JPG-2").Heads()["SetUserInfo_Result"];
  EXPECT_EQ(name2.substr(38), ".jpg");
  EXPECT_FALSE(Exists("data/face/" + name1));
  EXPECT_TRUE(Exists("data/face/" + name2));
  EXPECT_EQ(Text("SELECT faceid FROM employee WHERE userid = 101"), name2);
  // An old picture that cannot be removed is recorded.
  Sql("UPDATE employee SET faceid = 'stuck.jpg' WHERE userid = 101");
  // A directory with something in it stands where the old picture should be, so a plain file
  // removal fails. The change still succeeds, and the old name goes to emp_face_del instead of
  // being lost.
  std::filesystem::create_directories(File("data/face/stuck.jpg/inner"));
  const std::string name3 = AskOne(set, "PNG-3").Heads()["SetUserInfo_Result"];
  EXPECT_FALSE(name3.empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM emp_face_del WHERE faceid = 'stuck.jpg'"), 1);
  // An unknown user gets no name and leaves no file.
  TJson unknown = set;
  unknown["userid"] = "555";
  // Counts the directory entries, stuck.jpg included, before the refused upload; the same count
  // after it shows that no picture was left behind.
  const size_t files = std::distance(std::filesystem::directory_iterator(File("data/face")), {});
  EXPECT_EQ(AskOne(unknown, "PNG-4").Heads()["SetUserInfo_Result"], "");
  EXPECT_EQ(static_cast<size_t>(std::distance(std::filesystem::directory_iterator(File("data/face")), {})), files);

  // Reading: the client's name is current; else the stored name and the picture.
  const TJson get = Req("GetUserInfo", {{"requestfun", "GetUserFaceInfo"}, {"userid", "101"}});
  TJson ask = get;
  ask["requestarg"] = {{"GetUserInfo_FileName", name3}};
  TCapturedReply same = AskOne(ask, "echo");
  EXPECT_EQ(same.Heads()["GetUserInfo_FileName"], name3);
  EXPECT_EQ(same.body, "echo");
  ask["requestarg"] = JsonToAscii(TJson{{"GetUserInfo_FileName", "old.jpg"}});
  TCapturedReply fresh = AskOne(ask, "echo");
  EXPECT_EQ(fresh.Heads()["GetUserInfo_Result"], name3);
  EXPECT_EQ(fresh.Heads()["GetUserInfo_FileName"], "");
  EXPECT_EQ(fresh.body, "PNG-3");
  // A stored name that is no plain name is never read.
  Sql("UPDATE employee SET faceid = '../keys.ini' WHERE userid = 101");
  TCapturedReply outside = AskOne(get);
  EXPECT_EQ(outside.Heads()["GetUserInfo_Result"], "../keys.ini");
  EXPECT_EQ(outside.body, "");
}

TEST_F(RequestHandlersTest, PasswordChangePushesToTheMailPlugin) {
  // SetUp has already loaded the library and removed any earlier plugin, so copying it now works
  // only because the library looks for the plugin when it needs it.
  std::filesystem::copy_file(ORV_TEST_MAIL_PLUGIN, File("winmail_plugin.so"));
  const std::string oldDigest = "0123456789ABCDEF0123456789ABCDEF", newDigest = MD5String("n3w-Secret");
  // ps is the new digest for the employee table; orgps is the clear password in Base64, which the
  // mail push needs because a digest cannot be turned back. oldps starts wrong and is corrected
  // for the second call.
  TJson set = Req("SetUserInfo", {{"requestfun", "SetUserPassWordInfo"},
                                  {"userid", "101"},
                                  {"requestarg", {{"oldps", "FFFF"}, {"ps", newDigest}, {"orgps", Base64Encode("n3w-Secret")}}}});
  TCapturedReply wrong = AskOne(set);
  EXPECT_EQ(wrong.Heads()["SetUserInfo_Result"], "0");
  // SetUp removes mail_calls.txt, so an empty text shows that the failed change never reached the
  // plugin.
  EXPECT_EQ(LoadTextFileUtf8(File("mail_calls.txt")), "");
  set["requestarg"]["oldps"] = oldDigest;
  TCapturedReply done = AskOne(set);
  EXPECT_EQ(done.Heads()["SetUserInfo_Result"], "1");
  // The reply carries no password back.
  EXPECT_EQ(done.Heads()["requestarg"], TJson::object());
  EXPECT_EQ(Text("SELECT password FROM employee WHERE userid = 101"), newDigest);
  const std::string calls = LoadTextFileUtf8(File("mail_calls.txt"));
  EXPECT_NE(calls.find(KeyStore().Require(Keys::MailAccessCode) + "\n"), std::string::npos);
  EXPECT_NE(calls.find("<action>5</action><mailaddress>127.0.0.1:6080</mailaddress><realname>张三</realname>"
                       "<username>alice@localhost</username><password>n3w-Secret</password>"
                       "<newpassword>n3w-Secret</newpassword>"),
            std::string::npos)
      << calls;
  // The old password no longer matches; a second change from it fails.
  EXPECT_EQ(AskOne(set).Heads()["SetUserInfo_Result"], "0");
  const std::string log = LibraryLog();
  // Finding the push entry first proves that the log was read; otherwise the search for secrets
  // below would pass on an empty log as well.
  EXPECT_NE(log.find("PushuserToWinMail RetrunValue:1"), std::string::npos);
  for (const std::string& secret : {std::string("n3w-Secret"), newDigest, oldDigest, Base64Encode("n3w-Secret")})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(RequestHandlersTest, AddressBookSynchronises) {
  const std::string book = R"({"contacts":[{"n":"王五","m":"139"}]})";
  // The exchange has three steps: the client announces its digest with requesttag 1, the reply
  // SynRqt asks for the book, and the client sends it compressed with SynRsp.
  TJson announce = Req("GetSetAddressBook", {{"userid", "101"}, {"requesttag", 1}, {"MD5", MD5String(book)}});
  // No book stored: the client is asked to upload.
  TCapturedReply rqt = AskOne(announce);
  EXPECT_EQ(rqt.heads, R"({"ResponseNo":200,"requestarg":"SynRqt"})");
  TJson upload = Req("GetSetAddressBook", {{"userid", "101"}, {"requesttag", 1}, {"requestarg", "SynRsp"}});
  TCapturedReply rsp = AskOne(upload, ZipBytes(book));
  EXPECT_EQ(rsp.heads, R"({"ResponseNo":200,"requestarg":""})");
  EXPECT_EQ(rsp.body, book);
  EXPECT_EQ(LoadTextFileUtf8(File("data/AddressBook/101/101")), book);
  EXPECT_EQ(ParseJson(LoadTextFileUtf8(File("data/AddressBook/101/md5_101"))),
            TJson({{"md5", MD5String(book)}, {"userid", "101"}}));
  // The same digest again: nothing to do.
  EXPECT_EQ(AskOne(announce).heads, R"({"ResponseNo":200})");
  announce["MD5"] = MD5String("other");
  EXPECT_EQ(AskOne(announce).heads, R"({"ResponseNo":200,"requestarg":"SynRqt"})");
  // Asking for the book.
  TCapturedReply fetch = AskOne(Req("GetSetAddressBook", {{"userid", 101}, {"requesttag", 0}}));
  EXPECT_EQ(fetch.heads, R"({"ResponseNo":200,"requestarg":"Refresh"})");
  EXPECT_EQ(fetch.body, book);
  // A corrupt upload keeps the book and gets no reply.
  EXPECT_TRUE(Ask(upload, "not a zlib stream").empty());
  std::string truncated = ZipBytes(R"({"new":1})");
  // A zlib stream ends in a checksum of 4 bytes. Dropping 3 leaves the compressed data whole but
  // the checksum incomplete, a case that a reader stopping at the last data byte would accept.
  truncated.resize(truncated.size() - 3);
  EXPECT_TRUE(Ask(upload, truncated).empty());
  EXPECT_EQ(LoadTextFileUtf8(File("data/AddressBook/101/101")), book);
  EXPECT_NE(LibraryLog().find("UserAddressListBase save Error:"), std::string::npos);
  // Fetch and upload in one request: the body is the upload alone.
  TJson both = Req("GetSetAddressBook", {{"userid", "101"}, {"requesttag", 0}, {"requestarg", "SynRsp"}});
  const std::string book2 = R"({"contacts":[]})";
  // requesttag 0 alone answers with the stored book and Refresh, but the upload in the same
  // request takes its place: the old book must not appear in front of the new one in the body.
  TCapturedReply swap = AskOne(both, ZipBytes(book2));
  EXPECT_EQ(swap.body, book2);
  EXPECT_EQ(swap.heads, R"({"ResponseNo":200,"requestarg":""})");
  EXPECT_EQ(LoadTextFileUtf8(File("data/AddressBook/101/101")), book2);
}

TEST_F(RequestHandlersTest, FilesBesideTheServer) {
  // Broadcast file: missing, different, current.
  const TJson bc = Req("GetBroadCastFile", {{"requestvalue", ""}, {"x", "y"}});
  TCapturedReply missing = AskOne(bc);
  // The reply head repeats the request, extra members such as x included, and a missing file shows
  // only as an empty body.
  EXPECT_EQ(missing.Heads(), bc);
  EXPECT_EQ(missing.body, "");
  std::filesystem::create_directories(File("root/Video"));
  SaveTextFileUtf8(File("root/Video/broadcast"), "BROADCAST", true);
  EXPECT_EQ(AskOne(bc).body, "BROADCAST");
  TJson current = bc;
  current["requestvalue"] = MD5String("BROADCAST");
  EXPECT_EQ(AskOne(current).body, "");

  // MSN account: none, then the file's JSON, then 304 with its digest; ids name files.
  const TJson msn = Req("GetMsnNumber", {{"userid", "101"}, {"md5", ""}});
  TCapturedReply none = AskOne(msn, "echo");
  EXPECT_EQ(none.heads, R"({"ResponseNo":200})");
  EXPECT_EQ(none.body, "echo");
  std::filesystem::create_directories(File("data/Msn"));
  SaveTextFileUtf8(File("data/Msn/101.txt"), R"({"msncode":"a@msn","msnps":"mp"})", false);
  TCapturedReply account = AskOne(msn);
  EXPECT_EQ(account.heads, R"({"msncode":"a@msn","msnps":"mp","ResponseNo":200})");
  TJson again = msn;
  // The digest is taken over the account's JSON without ResponseNo, which the reply adds.
  again["md5"] = MD5String(R"({"msncode":"a@msn","msnps":"mp"})");
  EXPECT_EQ(AskOne(again).heads, R"({"ResponseNo":304})");
  SaveTextFileUtf8(File("data/Msn/..txt"), R"({"msncode":"x"})", true);
  // The user id . followed by .txt gives ..txt, a file that exists here. The bare 200 therefore
  // shows that the id was refused, not that the file was missing.
  EXPECT_EQ(AskOne(Req("GetMsnNumber", {{"userid", "."}})).heads, R"({"ResponseNo":200})");

  // Start page of a company; ids that are not decimal read nothing.
  std::filesystem::create_directories(File("data/NewPage/1"));
  SaveTextFileUtf8(File("data/NewPage/1/newpage.txt"), R"({"url":"http://x/","名":"值"})", true);
  TCapturedReply page = AskOne(Req("GetNewPage", {{"companyid", 1}}), "echo");
  EXPECT_EQ(page.Heads(), ParseJson(R"({"url":"http://x/","名":"值"})"));
  EXPECT_EQ(page.body, "echo");
  EXPECT_EQ(AskOne(Req("GetNewPage", {{"companyid", 2}})).heads, "{}");
  EXPECT_TRUE(Exists("data/NewPage/2"));
  // Taken as a path, this id would lead back to company 1's page, which exists, so {} shows that
  // it was not used as one.
  EXPECT_EQ(AskOne(Req("GetNewPage", {{"companyid", "../NewPage/1"}})).heads, "{}");
  EXPECT_EQ(AskOne(Req("GetNewPage", {{"companyid", -1}})).heads, "{}");
}

TEST_F(RequestHandlersTest, RightsLimitsAndTelephonyCodes) {
  // Roles 1 and 2 of company 1 grant 1 and 3, then 1 and 2, which gives 1, 3, 2 without the
  // repeat. For maxgroup the values 5, 10 and 7 compare as numbers, so 10 wins; as text 7 would.
  // Company 2's right 9 and limit 99 stay out.
  TCapturedReply rights = AskOne(Req("RoleRight", {{"companyid", "1"}, {"userid", "101"}, {"MD5", "x"}}), "echo");
  // Limits keep the rvalue of the largest value per key, the first on a tie.
  EXPECT_EQ(rights.heads, R"({"right":[1,3,2],"count":["maxgroup:10","maxfile:3","nocolon"]})");
  EXPECT_EQ(rights.body, "echo");
  EXPECT_EQ(LoadTextFileUtf8(File("data/role/1/101")), rights.heads);
  // No roles, or ids that are not decimal: empty arrays and no file.
  EXPECT_EQ(AskOne(Req("RoleRight", {{"companyid", "1"}, {"userid", "102"}})).heads, R"({"right":[],"count":[]})");
  EXPECT_EQ(AskOne(Req("RoleRight", {{"companyid", "1/../../x"}, {"userid", "101"}})).heads, R"({"right":[],"count":[]})");
  EXPECT_FALSE(Exists("data/role/1/102"));
  EXPECT_FALSE(Exists("x"));

  SaveTextFileUtf8(File("communication.ini"), "[voip]\nVoipUserID=v-user\nVOIPPassWord=v-pass\n", false);
  TCapturedReply codes = AskOne(Req("AddCodeAndSerialNumber", {{"userid", "101"}}), "echo");
  const std::string key = KeyStore().Require(Keys::TelephonyKeyText);
  EXPECT_EQ(key, "{7A2F0C95-E3D1-4B68-9C07-5E1A84D3B62F}");
  const TJson h = codes.Heads();
  EXPECT_EQ(DecryptString(JsonText(h, "AddCode"), key), "8001");
  EXPECT_EQ(DecryptString(JsonText(h, "SerialNumber"), key), "SN-1");
  EXPECT_EQ(DecryptString(JsonText(h, "VoipUserID"), key), "v-user");
  EXPECT_EQ(DecryptString(JsonText(h, "VOIPPassWord"), key), "v-pass");
  EXPECT_EQ(DecryptString(JsonText(h, "OperateCommIPNet"), key), "127.0.0.1");
  EXPECT_EQ(codes.body, "echo");
  EXPECT_NE(LoadTextFileUtf8(File("communication.ini")).find("OperateCommIPNet=127.0.0.1"), std::string::npos);
  EXPECT_EQ(LibraryLog().find("v-pass"), std::string::npos);
  TCapturedReply nobody = AskOne(Req("AddCodeAndSerialNumber", {{"userid", "555"}}));
  EXPECT_EQ(DecryptString(JsonText(nobody.Heads(), "AddCode"), key), "");
}

TEST_F(RequestHandlersTest, MessageRecordsTwentyPerStatement) {
  // Reads the server-wide count of INSERT statements, so anything else inserting on the same
  // server between the two reads would change the difference.
  auto inserts = [&] {
    return Count("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = 'COM_INSERT'");
  };
  TJson records = TJson::array();
  for (int i = 0; i < 45; ++i)
    records.push_back({{"mail", "a@x"},
                       {"content", "第" + std::to_string(i) + "条 ' OR 1=1"},
                       {"dt", "2024-05-06 07:08:09"},
                       {"msgtype", i % 2},
                       {"recmail", "b@x"}});
  const std::string body = JsonToAscii(records);
  const int64_t before = inserts();
  TCapturedReply r = AskOne(Req("SetMsnMessage"), body);
  // 45 records at 20 per statement make 20 + 20 + 5, hence 3 statements; a record more or less in
  // the limit would not necessarily show here.
  EXPECT_EQ(inserts() - before, 3);
  EXPECT_EQ(r.heads, R"({"SetMsnMessage":"成功"})");
  EXPECT_EQ(r.body, body);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM msn"), 45);
  // The seed sets the counter of type 9 to 100. The 45 records take 101 to 145, and the counter is
  // left at 145, the last id given out.
  EXPECT_EQ(Count("SELECT MIN(id) FROM msn"), 101);
  EXPECT_EQ(Count("SELECT MAX(id) FROM msn"), 145);
  EXPECT_EQ(Count("SELECT KeyValue FROM global_value WHERE typeid = 9"), 145);
  EXPECT_EQ(Text("SELECT messagecontent FROM msn WHERE id = 101"), "第0条 ' OR 1=1");

  // A body that is no array stores nothing and fails; a failing row stores nothing at all.
  EXPECT_EQ(AskOne(Req("SetMsnMessage"), R"({"mail":"a"})").heads, R"({"SetMsnMessage":"失败"})");
  // With 20 per statement, record 30 belongs to the second one, which covers 20 to 39. The count
  // below must still be 45, so the first 20 rows may not stay behind either.
  records[30]["dt"] = std::string(100, '9');
  TCapturedReply failed = AskOne(Req("SetMsnMessage"), JsonToAscii(records));
  EXPECT_NE(JsonText(failed.Heads(), "SetMsnMessage"), "成功");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM msn"), 45);
  EXPECT_EQ(LibraryLog().find("第0条"), std::string::npos);

  // A monitored chat record.
  const TJson chat = Req("MsgRecordMonitor", {{"MsgId", "{M-1}"},
                                              {"MsgName", "n"},
                                              {"MsgContent", "内容"},
                                              {"MsgFontInfo", "f"},
                                              {"MsgType", 2},
                                              {"SendUID", 101},
                                              {"SendUName", "alice"},
                                              {"RevUID", "102"},
                                              {"RevUName", "bob"},
                                              {"MsgTime", EncodeDateTime(2024, 2, 3, 4, 5, 6)},
                                              {"companyid", 1}});
  TCapturedReply stored = AskOne(chat, "echo");
  EXPECT_EQ(stored.heads, R"({"SetMsnMessage":"成功"})");
  EXPECT_EQ(stored.body, "echo");
  // MsgTime arrives as a day number made by EncodeDateTime and RevUID as text; the row is found by
  // a date string and a number. createtime is not in the request, so it is filled in on storing.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MsgMonitor WHERE msgid = '{M-1}' AND msgcontent = '内容' AND revuserid = 102 AND "
                  "msgtime = '2024-02-03 04:05:06' AND companyid = 1 AND createtime IS NOT NULL"),
            1);
  TJson huge = chat;
  // 1e300 lies far beyond any date. The record is stored all the same, with 1899-12-30, day 0 of
  // this count. It reuses MsgId {M-1}, so a repeated id has to be accepted too.
  huge["MsgTime"] = 1e300;
  EXPECT_EQ(AskOne(huge).heads, R"({"SetMsnMessage":"成功"})");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MsgMonitor WHERE msgtime = '1899-12-30 00:00:00'"), 1);
}

TEST_F(RequestHandlersTest, PortalItemsAndPictures) {
  // The rows go in out of order, {G2} with sortnumber 2 before {G1} with 1, so the reply shows the
  // sorting. {G3} belongs to company 1 and must not appear for company 0. The URLs are stored in
  // Base64.
  Sql("INSERT INTO integrate (guid, caption, url, picname, display, tag, companyid, deptid, createtime, sortnumber, "
      "messagestyleid) VALUES"
      " ('{G2}', '消息', '" +
      Base64Encode("http://b/?q=中") +
      "', 'p1.bmp', 1, 1, 0, '', '2024-01-01 00:00:00', 2, 1),"
      " ('{G1}', 'Web', '" +
      Base64Encode("http://a/") +
      "', 'default.bmp', 0, 1, 0, '', '2024-01-01 00:00:00', 1, 0),"
      " ('{G3}', 'Other', '', 'x.bmp', 0, 0, 1, '', '2024-01-01 00:00:00', 0, 0);");
  // The items of company 0, the URL decoded; the client's current copy answers 304.
  TCapturedReply config = AskOne(Req("WebAndMessagePortalConfig", {{"requestvalue", ""}}));
  EXPECT_EQ(config.heads, R"({"ResponseNo":200})");
  EXPECT_EQ(config.body,
            Golden(R"([{"guid":"{G1}","caption":"Web","url":"http://a/","picname":"default.bmp","display":0,)"
                   R"("tag":1,"sortnumber":1,"messagestyleid":0},{"guid":"{G2}","caption":"消息","url":"http://b/?q=中",)"
                   R"("picname":"p1.bmp","display":1,"tag":1,"sortnumber":2,"messagestyleid":1}])"));
  TCapturedReply current = AskOne(Req("WebAndMessagePortalConfig", {{"requestvalue", MD5String(config.body)}}));
  EXPECT_EQ(current.heads, R"({"ResponseNo":304})");
  EXPECT_EQ(current.body, "");

  // A picture compressed; a missing one or a name that is no plain name gives nothing.
  std::filesystem::create_directories(File("data/webimg"));
  SaveTextFileUtf8(File("data/webimg/p1.bmp"), "BMP-BYTES", true);
  const TJson ask = Req("WebAndMessagePortalPicture", {{"requestvalue", "p1.bmp"}});
  TCapturedReply picture = AskOne(ask);
  TJson expected = ask;
  expected["ResponseNo"] = 200;
  EXPECT_EQ(picture.Heads(), expected);
  std::string inflated;
  // The limit 1 << 20, 1 MiB, bounds what the picture may inflate to. The text compared next means
  // something only if this succeeds, hence ASSERT.
  ASSERT_TRUE(UnzipBytesBounded(picture.body, 1 << 20, inflated));
  EXPECT_EQ(inflated, "BMP-BYTES");
  EXPECT_EQ(AskOne(Req("WebAndMessagePortalPicture", {{"requestvalue", "none.bmp"}})).body, "");
  EXPECT_EQ(AskOne(Req("WebAndMessagePortalPicture", {{"requestvalue", "../keys.ini"}})).body, "");

  // The export answers the items of the company it is given.
  EXPECT_EQ(
      FBinding.GetWebIntegrateAndMessagePortal(R"({"eid":1,"deptid":""})"),
      R"([{"guid":"{G3}","caption":"Other","url":"","picname":"x.bmp","display":0,"tag":0,"sortnumber":0,"messagestyleid":0}])");
  // A company without items gets an empty array, not an empty text, so a client can parse the
  // answer in either case.
  EXPECT_EQ(FBinding.GetWebIntegrateAndMessagePortal(R"({"eid":7})"), "[]");
}

}  // namespace
