// Roles, rights, the users of a role and role limits.
#include <set>

#include "AdminFixture.h"
#include "base/ZipContent.h"
#include "records/UserIDRec.h"

namespace {
// Exercises roles from creation to deletion, together with their rights, members and limits, and
// then the borders between companies. The fixture adds three rights and wraps the JSON commands in
// helpers that return the answer text; where a helper takes a token, leaving it empty means the
// manager of company 0. Role ids come from a counter row in global_value, so the numbers depend on
// the order in which a test creates its roles. Most steps build on the rows left by earlier ones,
// so moving a step changes the counts after it.
std::string Json(const TJson& j) { return JsonToAscii(j); }

class RoleFixture : public AdminFixture {
 protected:
  // The base SetUp runs first because Sql needs the database it prepares. Rights 2 and 3 belong to
  // company 0 and are shared, 7 is company 2's own. Right 3 sorts before 2, so a list ordered by
  // id would be noticed.
  void SetUp() override {
    AdminFixture::SetUp();
    Sql("INSERT INTO rights (rightid, caption, companyid, des, sortnumber) VALUES "
        "(2, 'files', 0, 'd2', 2), (3, 'groups', 0, 'd3', 1), (7, 'own', 2, 'd7', 1);");
  }
  // Tag 1 adds a role. The result is its id as text, "-1" if no id can be drawn, or the no-right
  // text.
  std::string NewRole(int company, const std::string& caption, const std::string& token = {}) {
    const TJson j = {{"tag", 1}, {"caption", caption}, {"des", "d"}, {"companyid", company}};
    return Result(Call("setrole", {{"json", Json(j)}}, token.empty() ? rootToken : token));
  }
  // Tag 1 adds the listed rights, 2 replaces the role's rights with them, 3 removes them. Starting
  // from an array sends an empty list as [].
  std::string SetRights(const std::string& role, int company, int tag, const std::vector<int>& rights) {
    TJson list = NewJsonArray();
    for (int r : rights) list.push_back({{"rightid", r}});
    return Result(
        Root("setrole_right", {{"json", Json({{"roleid", role}, {"companyid", company}, {"tag", tag}, {"rights", list}})}}));
  }
  // Tag 1 links the users to the role, 2 links them again, 3 removes them. With tag 3, a dtag of 2
  // widens the removal from this role to every company the manager reaches.
  std::string SetUsers(const std::string& role, int company, int tag, const std::vector<std::string>& users, int dtag = 0,
                       const std::string& token = {}) {
    TJson list = NewJsonArray();
    for (const auto& u : users) list.push_back({{"u", u}});
    const TJson j = {{"user", list}, {"tag", tag}, {"roleid", role}, {"companyid", company}, {"dtag", dtag}};
    return Result(Call("setemp_role", {{"json", Json(j)}}, token.empty() ? rootToken : token));
  }
  // Does the work of SetUsers with the users in the packet's content. The content is written as
  // given, so a test can send broken data too. Adopt hands the new packet to the TRef, which
  // releases it.
  std::string Stream(const std::string& role, int company, int tag, const std::string& content, int dtag = 0,
                     const std::string& token = {}) {
    TRef<TIMPacket> p = TRef<TIMPacket>::Adopt(new TIMPacket(true));
    p->SetCmd("setemp_roleStream");
    p->SetHeads({{"Token", token.empty() ? rootToken : token},
                 {"json", Json({{"tag", tag}, {"roleid", role}, {"companyid", company}, {"dtag", dtag}})}});
    p->Content()->Write(content);
    return Result(server->Dispatch(p.get()));
  }
  std::string Limits(const std::string& role, int company, int action, const std::string& limit, const std::string& token = {}) {
    auto a = Call("RoleRightLimit", {{"action", action}, {"type", 0}, {"roleid", role}, {"companyid", company}, {"limit", limit}},
                  token.empty() ? rootToken : token);
    return a ? a->Content()->ToString() : "<none>";
  }
};
}  // namespace

TEST_F(RoleFixture, RolesAndTheirRights) {
  // The shared catalogue, in sortnumber order, numbers as text.
  EXPECT_EQ(Content(Root("getright", {{"id", "0"}})),
            R"({"right":[{"rightid":"3","caption":"groups","companyid":"0","des":"d3"},)"
            R"({"rightid":"2","caption":"files","companyid":"0","des":"d2"}]})");
  // Role ids come one after the other; without a counter row nothing is stored.
  const std::string r1 = NewRole(1, "one"), r2 = NewRole(1, "two");
  EXPECT_EQ(r1, "1");
  EXPECT_EQ(r2, "2");
  EXPECT_NE(Content(Root("getrole", {{"id", "1"}})).find("\"two\""), std::string::npos);
  // Company 0 sees roles of other companies too: both of these belong to company 1.
  EXPECT_EQ(ParseJson(Content(Root("getrole", {{"id", "0"}})))["roles"].size(), 2u);
  EXPECT_EQ(Result(Root("setrole", {{"json", Json({{"tag", 2}, {"roleid", r1}, {"companyid", 1}, {"caption", "uno"}})}})),
            "成功");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM role WHERE caption = 'uno'"), 1);

  // Adding a right the role holds already is skipped; replace; clear with nothing listed keeps them.
  EXPECT_EQ(SetRights(r1, 1, 1, {2, 3}), "成功");
  EXPECT_EQ(SetRights(r1, 1, 1, {2}), "成功");
  // Right 2 was sent twice but is stored once, so there are two rows and not three.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM role_right WHERE roleid = " + r1), 2);
  EXPECT_EQ(Content(Root("getrole_right", {{"id", r1}, {"eid", "1"}})),
            R"({"role_right":[{"roleid":"1","rightid":"2","companyid":"1"},{"roleid":"1","rightid":"3","companyid":"1"}]})");
  // Ordered by sortnumber, so "groups" (right 3) leads here, while getrole_right above starts with
  // right 2.
  EXPECT_EQ(ParseJson(Content(Root("getrightsbyroleid", {{"id", r1}})))["right"][0]["caption"], "groups");
  EXPECT_EQ(Content(Root("getroleinfobyright", {{"id", 3}, {"eid", 1}})), R"({"roles":[{"roleid":"1"}]})");
  EXPECT_EQ(SetRights(r1, 1, 2, {3}), "成功");
  // The role held 2 and 3; replacing with {3} leaves one row.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM role_right WHERE roleid = " + r1), 1);
  EXPECT_EQ(SetRights(r1, 1, 3, {}), "成功");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM role_right WHERE roleid = " + r1), 1);

  // Deleting a role takes its rights, limits and members along.
  EXPECT_EQ(ParseJson(Limits(r1, 1, 1, R"(["SingleFileSize:100"])"))["state"], "成功");
  // With this member and the limit above, the role has a row in each of the four tables checked
  // below, so the zero counts mean something.
  Sql("INSERT INTO emp_role (userid, roleid, companyid) VALUES (55, " + r1 + ", 1);");
  EXPECT_EQ(Result(Root("setrole", {{"json", Json({{"tag", 3}, {"roleid", r1}})}})), "成功");
  for (const char* t : {"role", "role_right", "role_limit", "emp_role"})
    EXPECT_EQ(Count(std::string("SELECT COUNT(*) FROM ") + t + " WHERE roleid = " + r1), 0) << t;

  // Heads that are not JSON of the expected shape change nothing.
  EXPECT_EQ(Result(Root("setrole", {{"json", "{no"}})), "失败");
  // Role 2 exists in company 1, so the failure comes from the list: here an item without
  // "rightid", below an object in place of the array.
  EXPECT_EQ(Result(Root("setrole_right", {{"json", R"({"tag":1,"roleid":2,"companyid":1,"rights":[{"x":1}]})"}})), "失败");
  EXPECT_EQ(Result(Root("setrole_right", {{"json", R"({"tag":1,"roleid":2,"companyid":1,"rights":{"rightid":1}})"}})), "失败");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM role_right"), 0);
  // Removes the counter row from which role ids are drawn.
  Sql("DELETE FROM global_value WHERE typeid = 5;");
  EXPECT_EQ(NewRole(1, "none"), "-1");
  // Only "two" is left: the first role was deleted and the last one never stored.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM role"), 1);
}

TEST_F(RoleFixture, UsersOfARole) {
  const std::string d1 = AddDept(1, "D1"), d2 = AddDept(2, "D2");
  const std::string u1 = AddUser(1, "u1", d1), u2 = AddUser(1, "u2", d1);
  const std::string r = NewRole(1, "staff");
  EXPECT_EQ(SetUsers(r, 1, 1, {u1, u2}), "成功");
  EXPECT_EQ(SetUsers(r, 1, 1, {u1}), "成功");  // an existing link is skipped
  EXPECT_EQ(Count("SELECT COUNT(*) FROM emp_role"), 2);
  // A holder in no department is not listed.
  Sql("INSERT INTO emp_role (userid, roleid, companyid) VALUES (999, " + r + ", 1);");
  EXPECT_EQ(Content(Root("GetUsersByRoleId", {{"id", std::stoi(r)}, {"eid", 1}})),
            R"({"role_user":[{"userid":")" + u1 + R"("},{"userid":")" + u2 + R"("}]})");
  TUserIDArrType recs;
  // The stream variant returns the same users as packed records, which are unpacked here before
  // comparing.
  ASSERT_TRUE(ReadUserIDRecStream(Content(Root("GetUsersByRoleIdStream", {{"id", std::stoi(r)}, {"eid", 1}})), recs));
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(std::to_string(recs[1].id), u2);
  // A role without users gives empty content, not a packed empty list.
  EXPECT_EQ(Content(Root("GetUsersByRoleIdStream", {{"id", 12345}, {"eid", 1}})), "");
  EXPECT_EQ(ParseJson(Content(Root("getemp_role", {{"userid", u1}, {"eid", "1"}})))["emp_role"][0]["caption"], "staff");

  // The stream: whole records only; a content that is no zlib stream changes nothing.
  std::string one = UserIDRecsToBytes(TUserIDArrType(1, TUserIDRec{777, 0, {}, {}})) + "x";
  // The content is one complete record for 777 followed by a stray byte. The record is used and
  // the incomplete rest ignored.
  EXPECT_EQ(Stream(r, 1, 1, ZipBytes(one)), "成功");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM emp_role WHERE userid = 777"), 1);
  EXPECT_EQ(Stream(r, 1, 1, "garbage"), "失败");
  // Empty content counts as an empty list and succeeds, unlike content that cannot be unpacked.
  EXPECT_EQ(Stream(r, 1, 1, ""), "成功");
  EXPECT_EQ(Stream(r, 1, 3, WriteUserIDStream({777, 999}), 1), "成功");
  // Four links existed: u1, u2, 999 and 777. Removing 777 and 999 leaves two.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM emp_role"), 2);

  // Re-add (tag 2) and the complete role list of one user.
  EXPECT_EQ(SetUsers(r, 1, 2, {u1}), "成功");
  // Adding again must replace the old link, so there is one row and not two.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM emp_role WHERE userid = " + u1), 1);
  const std::string r2 = NewRole(1, "extra");
  EXPECT_EQ(
      Result(Root("UpdateRoleUser",
                  {{"json", Json({{"userid", u1}, {"companyid", 1}, {"roletable", {{{"roleid", r2}}, {{"roleid", r}}}}})}})),
      "成功");
  // The list names the new role and the one u1 already held, so the user ends with exactly these
  // two.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM emp_role WHERE userid = " + u1), 2);

  // A user in two companies: company 2's manager removes only company 2's role rows.
  EXPECT_EQ(Result(Root("EmpInDepts", {{"eid", "2"}, {"tag", "1"}, {"dept", d2}, {"userid", u1}})), "成功");
  const std::string rb = NewRole(2, "b-role", bToken);
  ASSERT_TRUE(IsDecimalText(rb)) << rb;
  EXPECT_EQ(SetUsers(rb, 2, 1, {u1}, 0, bToken), "成功");
  EXPECT_EQ(Stream(rb, 2, 3, WriteUserIDStream({std::stoi(u1)}), 2, bToken), "成功");
  // u1 had three links, two in company 1 and one in company 2. Even with dtag 2 this manager takes
  // away just the last.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM emp_role WHERE userid = " + u1), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM emp_role WHERE userid = " + u1 + " AND companyid = 2"), 0);
  // Company 0's manager removes them everywhere.
  EXPECT_EQ(SetUsers(r, 1, 3, {u1}, 2), "成功");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM emp_role WHERE userid = " + u1), 0);
}

TEST_F(RoleFixture, RoleLimitsRoundTrip) {
  const std::string r = NewRole(1, "limited");
  EXPECT_EQ(Limits(r, 1, 0, ""), "[]");
  // The quote and bracket would end a SQL text if pasted in unescaped, so this limit has to come
  // back exactly as sent.
  const std::string odd = "GroupSendMailCount:50'),(1";
  const std::string limits = Json(TJson{"SingleFileSize:100", odd});
  EXPECT_EQ(ParseJson(Limits(r, 1, 1, limits))["state"], "成功");
  // Both sides are parsed first, so differences in spacing or escaping do not matter.
  EXPECT_EQ(ParseJson(Limits(r, 1, 0, "")), ParseJson(limits));
  // Nothing changes for an empty, broken or wrongly shaped limit list.
  for (const char* bad : {"", "[\"a\"", "[1,2]", "{\"a\":1}"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ParseJson(Limits(r, 1, 1, bad))["state"], "失败");
    // The old limits must survive each bad list, so a list has to be checked before the stored one
    // is replaced.
    EXPECT_EQ(ParseJson(Limits(r, 1, 0, "")), ParseJson(limits));
  }
  // A valid empty array clears the limits, whereas the empty text in the loop is an error.
  EXPECT_EQ(ParseJson(Limits(r, 1, 1, "[]"))["state"], "成功");
  EXPECT_EQ(Limits(r, 1, 0, ""), "[]");
  // An action that is neither reading nor storing gets an empty object.
  EXPECT_EQ(Limits(r, 1, 5, ""), "{}");
}

TEST_F(RoleFixture, AManagerOfOneCompanyKeepsToItsRoles) {
  const std::string ra = NewRole(1, "a-role");
  auto B = [&](const std::string& cmd, TJson h) { return Call(cmd, std::move(h), bToken); };
  // The shared catalogue and its own company's rights, nothing else.
  EXPECT_EQ(ParseJson(Content(B("getright", {{"id", "0"}, {"eid", 2}})))["right"].size(), 2u);
  // Its own company's list holds one right, number 7; the shared list above holds 2 and 3.
  EXPECT_EQ(ParseJson(Content(B("getright", {{"id", "2"}})))["right"].size(), 1u);
  auto refused = B("getright", {{"id", "1"}});
  EXPECT_EQ(ResponseNo(refused), -1);
  EXPECT_FALSE(refused->Heads().contains("result"));
  // For rights, id 0 means the shared catalogue and is open to this manager. For roles it means
  // every company and is refused.
  EXPECT_EQ(ResponseNo(B("getrole", {{"id", "0"}})), -1);
  EXPECT_EQ(Content(B("getrole", {{"id", "2"}, {"eid", 0}})), R"({"roles":[]})");  // the page sends "eid" 0
  // "eid" 0 does not help here: the role id leads to company 1.
  EXPECT_EQ(ResponseNo(B("getrightsbyroleid", {{"id", ra}, {"eid", 0}})), -1);
  // Changes of another company's role.
  const TJson rename = {{"tag", 2}, {"roleid", ra}, {"companyid", 2}, {"caption", "x"}};
  // The request names company 2, the manager's own, but the role belongs to company 1. The stored
  // role decides, not the "companyid" that was sent.
  EXPECT_EQ(Result(B("setrole", {{"json", Json(rename)}, {"eid", 0}})), kNoRightText);
  EXPECT_EQ(Result(B("setrole", {{"json", Json({{"tag", 3}, {"roleid", ra}})}})), kNoRightText);
  // A new role has no stored company yet, so here the "companyid" in the request is what gets
  // refused.
  EXPECT_EQ(Result(B("setrole", {{"json", Json({{"tag", 1}, {"companyid", 1}, {"caption", "x"}})}})), kNoRightText);
  EXPECT_EQ(SetUsers(ra, 2, 1, {"5"}, 0, bToken), kNoRightText);
  EXPECT_EQ(Result(B("UpdateRoleUser", {{"json", Json({{"userid", 5}, {"companyid", 2}, {"roletable", {{{"roleid", ra}}}}})}})),
            kNoRightText);
  auto limit = B("RoleRightLimit", {{"action", 1}, {"roleid", ra}, {"companyid", 2}, {"limit", R"(["a:1"])"}});
  EXPECT_EQ(Result(limit), kNoRightText);
  // Reading another company's limits is refused just like changing them.
  EXPECT_EQ(Result(B("RoleRightLimit", {{"action", 0}, {"roleid", ra}, {"companyid", 1}})), kNoRightText);
  // A rename or a delete that slipped through would bring this count to 0.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM role WHERE caption = 'a-role'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM emp_role"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM role_limit"), 0);
}
