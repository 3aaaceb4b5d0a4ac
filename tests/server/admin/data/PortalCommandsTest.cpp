// Portal entries under the company rule, message records and the friend-group walk.
#include <filesystem>

#include "AdminFixture.h"
#include "base/ZipContent.h"
#include "friends/FriendGroupFiles.h"

namespace {
// Checks what the manager of one company can read or change through the portal, message and
// DisposePubFun commands, compared with the manager of company 0. bToken acts for company 2 and
// rootToken for company 0. Parameters travel as one JSON text inside a single head ("web", "json"
// or "request"), and most answers are parsed back before they are compared. Friend groups and
// message numbers are kept in files below the fixture's directory, so those tests look at files
// where the portal test looks at tables.
std::string Web(const TJson& j) { return JsonToAscii(j); }
}  // namespace

TEST_F(AdminFixture, PortalEntriesBelongToTheManagersCompany) {
  auto B = [&](const std::string& cmd, TJson h) { return Call(cmd, std::move(h), bToken); };
  // The console sends "eid" 0: for a manager of one company that is its own company.
  TJson added = ParseJson(Result(B("SetIntegrageteInfo", {{"web", Web({{"tag", 1}, {"caption", "B's"}, {"eid", 0}})}})));
  ASSERT_EQ(added["result"], "成功");
  // Count returns the single number a query yields, so this is the stored companyid itself: the 0
  // that was sent became 2.
  EXPECT_EQ(Count("SELECT companyid FROM integrate"), 2);
  // An entry of company 1, which the manager of company 2 tries to reach below.
  TJson root = ParseJson(Result(Root("SetIntegrageteInfo", {{"web", Web({{"tag", 1}, {"caption", "root's"}, {"eid", 1}})}})));
  ASSERT_EQ(root["result"], "成功");
  TJson list = ParseJson(Content(B("GetIntegragePic", {{"web", Web({{"eid", 0}, {"deptid", ""}})}})));
  // Only the manager's own entry is listed; the one stored for company 1 stays out.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["caption"], "B's");
  // A refused read shows as response number -1, a refused change as the no-right text in the
  // result.
  EXPECT_EQ(ResponseNo(B("GetIntegragePic", {{"web", Web({{"eid", 1}})}})), -1);
  // Even with the guid of its own entry, naming company 1 is enough for a refusal.
  EXPECT_EQ(ResponseNo(B("GetIntegragePic", {{"web", Web({{"tag", 2}, {"guid", added["guid"]}, {"eid", 1}})}})), -1);
  EXPECT_EQ(Result(B("SetIntegrageteInfo", {{"web", Web({{"tag", 1}, {"caption", "x"}, {"eid", 1}})}})), kNoRightText);
  // No "eid" is sent here, so the decision has to come from the company of the stored entry that
  // the guid names.
  EXPECT_EQ(Result(B("SetIntegrageteInfo", {{"web", Web({{"tag", 2}, {"guid", root["guid"]}, {"caption", "x"}})}})),
            kNoRightText);
  EXPECT_EQ(Result(B("SetIntegrageteInfo", {{"web", Web({{"tag", 3}, {"guid", root["guid"]}})}})), kNoRightText);
  // The doubled quote is SQL for root's. One row left with this caption shows that neither the
  // edit nor the delete took effect.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM integrate WHERE caption = 'root''s'"), 1);
  // Its own entry.
  EXPECT_EQ(ParseJson(Result(B("SetIntegrageteInfo", {{"web", Web({{"tag", 3}, {"guid", added["guid"]}})}})))["result"], "成功");
}

TEST_F(AdminFixture, MessageRecordCountsFollowThePages) {
  Sql("INSERT INTO msn (id, messagemail, messagecontent, messagedatetime, messagetype, RecMail) VALUES "
      "(1, 'a@x', 'one', '2024-03-01 08:00:00', 0, 'b@x'), (2, 'b@x', 'two', '2024-03-01 09:00:00', 0, 'a@x'),"
      "(3, 'a@x', 'typed', '2024-03-02 08:00:00', 1, 'c@x'), (4, 'c@x', 'three', '2024-03-02 09:00:00', 0, 'd@x');");
  auto count = [&](const TJson& j) { return Root("GetMsnRecCount", {{"json", JsonToAscii(j)}})->Heads()["result"]; };
  EXPECT_EQ(count({{"tag", 0}, {"mail", "a@x"}}), 2);  // messagetype 0, sender or receiver
  // An empty address does not filter, so the three records of messagetype 0 count: 1, 2 and 4.
  EXPECT_EQ(count({{"tag", 0}, {"mail", ""}}), 3);
  // Two records lie on 2024-03-01, so the first one of the next day is number 3.
  EXPECT_EQ(count({{"tag", 1}, {"dt", "2024-03-02"}}), 3);  // the position of that date's first record
  // A date later than every record has no position and gives 0.
  EXPECT_EQ(count({{"tag", 1}, {"dt", "2030-01-01"}}), 0);
  EXPECT_EQ(Result(Root("GetMsnRecCount", {{"json", "nope"}})), "失败");
  EXPECT_EQ(Result(Root("GetMsnRecCount", {{"json", R"({"tag":4})"}})), "失败");
  TJson page = ParseJson(Content(Root("GetMsnRecrode", {{"json", R"({"mail":"a@x","page":1})"}})));
  // Records 1 and 2, sent and received by a@x. Record 3 is also from a@x but has messagetype 1 and
  // is left out.
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[1]["RecMail"], "a@x");
  EXPECT_EQ(page[0]["messagecontent"], "one");
  // A page past the end is an empty JSON array, while the blank request below gets a 200 with no
  // content at all.
  EXPECT_EQ(Content(Root("GetMsnRecrode", {{"json", R"({"mail":"a@x","page":2})"}})), "[]");
  auto empty = Root("GetMsnRecrode", {{"json", "  "}});
  EXPECT_EQ(ResponseNo(empty), 200);
  EXPECT_EQ(empty->GetContentSize(), 0);
}

// UserFriendInit walks the other users within the manager's reach and enters fuserid in their
// common-contacts group. With rootToken the walk crosses companies, so u3 of company 2 is reached
// from u1 of company 1.
TEST_F(AdminFixture, UserFriendInitPutsTheUserIntoEveryCommonGroup) {
  const std::string d1 = AddDept(1, "D1"), d2 = AddDept(2, "D2");
  const std::string u1 = AddUser(1, "u1", d1), u2 = AddUser(1, "u2", d1), u3 = AddUser(2, "u3", d2);
  TFriendGroupFiles files(dir.path() + "/");
  // u2 starts with two groups, so the walk has to append to the common one, after 77, and leave
  // the second one alone.
  ASSERT_TRUE(files.Update(u2, [](TJson& g, bool) {
    g = TJson::parse(R"([{"nm":"我的常用联系人","bd":["77"]},{"nm":"同事","bd":["78"]}])");
    return true;
  }));
  auto init = [&](const std::string& who, const std::string& token) {
    return Result(Call("DisposePubFun", {{"request", JsonToAscii({{"cmd", "UserFriendInit"}, {"fuserid", who}})}}, token));
  };
  EXPECT_EQ(init(u1, rootToken), R"({"result":"OK"})");
  EXPECT_EQ(init(u1, rootToken), R"({"result":"OK"})");  // a second walk adds nobody twice
  EXPECT_EQ(JsonToAscii(files.Load(u2)), R"([{"nm":"\u6211\u7684\u5e38\u7528\u8054\u7cfb\u4eba","bd":["77",")" + u1 +
                                             R"("]},{"nm":"\u540c\u4e8b","bd":["78"]}])");
  // u3 had no groups, so the common group is created with u1 as its single member.
  EXPECT_EQ(JsonToAscii(files.Load(u3)), R"([{"nm":"\u6211\u7684\u5e38\u7528\u8054\u7cfb\u4eba","bd":[")" + u1 + R"("]}])");
  // A user is not entered as a contact of their own, so u1 gets no file.
  EXPECT_FALSE(std::filesystem::exists(*files.FileName(u1)));
  // Nobody, nobody known, or a user of another company: nothing is written.
  EXPECT_EQ(init("   ", rootToken), R"({"result":"Fail"})");
  EXPECT_EQ(init("424242", rootToken), R"({"result":"Fail"})");
  // u2 exists, but in company 1, which company 2's manager cannot reach; the answer is the same as
  // for an unknown id.
  EXPECT_EQ(init(u2, bToken), R"({"result":"Fail"})");
  EXPECT_FALSE(std::filesystem::exists(*files.FileName(u1)));
}

// A manager of one company reaches that company's employees only, in every sub-command that
// names or touches users; a manager of company 0 reaches everyone.
TEST_F(AdminFixture, SubCommandsStayInTheManagersCompany) {
  const std::string d1 = AddDept(1, "D1"), d2 = AddDept(2, "D2");
  const std::string a = AddUser(1, "a", d1), b = AddUser(2, "b", d2), c = AddUser(2, "c", d2);
  // d belongs to both companies.
  const std::string d = AddUser(1, "d", d1);
  // This row is d's only link to company 2, so reach has to be judged by memberships and not by
  // the company d was added to.
  Sql("INSERT INTO deptemp (userid, deptid, companyid) VALUES (" + d + ", '" + d2 + "', 2);");
  TFriendGroupFiles files(dir.path() + "/");
  auto sub = [&](const TJson& o, const std::string& token) {
    return Result(Call("DisposePubFun", {{"request", JsonToAscii(o)}}, token));
  };
  // Reads the contacts of the first group as text. Without a filled array it returns an empty
  // list, since there is no g[0] to read.
  auto members = [&](const std::string& of) {
    std::vector<std::string> out;
    const TJson g = files.Load(of);
    if (g.is_array() && !g.empty())
      for (const TJson& m : g[0]["bd"]) out.push_back(JsonToText(m));
    return out;
  };

  // "UserFriendInit" by company 2's manager: b reaches c and d (company 2), not a (company 1).
  EXPECT_EQ(sub({{"cmd", "UserFriendInit"}, {"fuserid", b}}, bToken), R"({"result":"OK"})");
  EXPECT_EQ(members(c), std::vector<std::string>{b});
  EXPECT_EQ(members(d), std::vector<std::string>{b});
  EXPECT_FALSE(std::filesystem::exists(*files.FileName(a)));
  // d is company 2's too; a company-1 user is not.
  EXPECT_EQ(sub({{"cmd", "UserFriendInit"}, {"fuserid", d}}, bToken), R"({"result":"OK"})");
  // New contacts go to the end, so b from the first walk stays ahead of d.
  EXPECT_EQ(members(c), (std::vector<std::string>{b, d}));
  EXPECT_FALSE(std::filesystem::exists(*files.FileName(a)));
  EXPECT_EQ(sub({{"cmd", "UserFriendInit"}, {"fuserid", a}}, bToken), R"({"result":"Fail"})");
  EXPECT_EQ(members(c), (std::vector<std::string>{b, d}));
  // Company 0's manager reaches everyone.
  EXPECT_EQ(sub({{"cmd", "UserFriendInit"}, {"fuserid", c}}, rootToken), R"({"result":"OK"})");
  // c is a's only contact, which also confirms that none of company 2's walks touched a.
  EXPECT_EQ(members(a), std::vector<std::string>{c});

  // "MsnPost" and "GetMsnNumber": the company's users only.
  const TJson post = {{"cmd", "MsnPost"}, {"msncode", "m"}, {"msnps", "p"}};
  // Works on a copy, so the shared request stays without a userid.
  auto postFor = [&](const std::string& u) {
    TJson o = post;
    o["userid"] = u;
    return o;
  };
  EXPECT_EQ(ParseJson(sub(postFor(a), bToken))["result"], kNoRightText);
  // The refusal must come before anything is written.
  EXPECT_FALSE(std::filesystem::exists(dir.file("data/Msn/" + a + ".txt")));
  EXPECT_EQ(sub(postFor(d), bToken), R"({"result":"1"})");
  EXPECT_EQ(sub(postFor(a), rootToken), R"({"result":"1"})");
  // A refused read answers with empty text, unlike the refused MsnPost above, which carries the
  // no-right text.
  EXPECT_EQ(sub({{"cmd", "GetMsnNumber"}, {"userid", a}}, bToken), "");
  EXPECT_EQ(sub({{"cmd", "GetMsnNumber"}, {"userid", d}}, bToken), R"({"msncode":"m","msnps":"p"})");
  // a's values exist because of the post with rootToken; the one with bToken stored nothing.
  EXPECT_EQ(sub({{"cmd", "GetMsnNumber"}, {"userid", a}}, rootToken), R"({"msncode":"m","msnps":"p"})");
}
