// "GetViewsDetail" and "GetDeptEmployee": the server's own view detail and member list, and
// the company rules for a manager of one company.
#include "AdminFixture.h"

namespace {
class ClientTreeCommands : public AdminFixture {
 protected:
  // The base SetUp has to run first, since it creates the database that these rows go into.
  void SetUp() override {
    AdminFixture::SetUp();
    // Users 209 and 301 have memberships but no employee row, and user 201 belongs to two
    // departments. View 11 is company 1's, with a department node and a user node below it; view
    // 12 is company 2's.
    Sql("INSERT INTO employee (userid, username, realname) VALUES (201, 'u1', '李四'), (202, 'u2', 'Amy');"
        "INSERT INTO deptemp (userid, deptid, companyid, sortnum) VALUES (201, 'a1', 1, 2), (202, 'a1', 1, 2),"
        " (209, 'a2', 1, 5), (201, 'a2', 1, 1), (301, 'b1', 2, 0);"
        "INSERT INTO view_info (viewid, caption, companyid, defaultright) VALUES (11, '视图', 1, 4), (12, 'B', 2, 0);"
        "INSERT INTO view_node (nodeid, nodetype, nodedataid, viewid, companyid, tag) VALUES"
        " (1, 1, 'a1', 11, 1, 0), (2, 0, '201', 11, 1, 0), (1, 2, '2', 12, 2, 0);"
        "INSERT INTO view_ref (nodeid, parentnodeid, viewid, sortnum, caption) VALUES"
        " (1, 0, 11, 2, '部门'), (2, 1, 11, 1, 'stale'), (1, 0, 12, 1, 'B');"
        "INSERT INTO view_user (viewid, userid, userright) VALUES (11, 202, 7);");
  }
};

TEST_F(ClientTreeCommands, ViewsDetail) {
  auto a = Root("GetViewsDetail", {{"viewid", "11"}, {"Request-Session", {{"CurrProcessState", "4"}}}});
  EXPECT_EQ(ResponseNo(a), 200);
  EXPECT_EQ(JsonText(a->Heads()["Request-Session"], "CurrProcessState"), "4");
  // Nodes come in sortnum order, so node 2 (sortnum 1) stands before its parent, node 1 (sortnum
  // 2). The user node's caption is the employee's real name, not the "stale" text stored in
  // view_ref.
  EXPECT_EQ(Content(a),
            JsonToAscii(ParseJson(
                R"({"id":11,"caption":"视图","defaultright":4,"companyid":1,"rights":[{"userid":202,"right":7}],)"
                R"("nodes":[{"caption":"李四","id":2,"type":0,"data":"201","companyid":1,"tag":0,"parent":1,"sortnum":1},)"
                R"({"caption":"部门","id":1,"type":1,"data":"a1","companyid":1,"tag":0,"parent":0,"sortnum":2}]})")));
  // An unknown view is not an error: it gives two empty lists. A viewid that is not a plain number
  // gives the same and must not match view 11, while an empty one answers 200 with no content.
  EXPECT_EQ(Content(Root("GetViewsDetail", {{"viewid", "99"}})), R"({"rights":[],"nodes":[]})");
  EXPECT_EQ(Content(Root("GetViewsDetail", {{"viewid", "11 OR 1=1"}})), R"({"rights":[],"nodes":[]})");
  auto empty = Root("GetViewsDetail", {{"viewid", ""}});
  EXPECT_EQ(ResponseNo(empty), 200);
  EXPECT_EQ(Content(empty), "");
  // A manager of company 2 sees its own view only.
  EXPECT_EQ(ResponseNo(Call("GetViewsDetail", {{"viewid", "11"}}, bToken)), -1);
  EXPECT_EQ(ParseJson(Content(Call("GetViewsDetail", {{"viewid", "12"}}, bToken)))["companyid"], 2);
  // A view that does not exist belongs to no company, so this manager gets the empty lists and not
  // the refusal given for view 11.
  EXPECT_EQ(Content(Call("GetViewsDetail", {{"viewid", "99"}}, bToken)), R"({"rights":[],"nodes":[]})");
}

TEST_F(ClientTreeCommands, DeptEmployeeListsMembershipsWithoutEmployeeRows) {
  auto all = Root("GetDeptEmployee", {{"eid", "1"}, {"dept", ""}, {"viewid", "0"}});
  EXPECT_EQ(all->Cmd(), "GetDeptEmployee");
  // With no department named, there is one entry per membership, department by department and by
  // sortnum inside each. So 201 appears twice, and 209, who has no employee row, has an empty
  // name.
  EXPECT_EQ(Result(all), JsonToAscii(ParseJson(R"({"employee":[{"id":201,"nm":"李四"},{"id":202,"nm":"Amy"},)"
                                               R"({"id":201,"nm":"李四"},{"id":209,"nm":""}]})")));
  EXPECT_EQ(Result(Root("GetDeptEmployee", {{"eid", "1"}, {"dept", "a2"}})),
            R"({"employee":[{"id":201,"nm":"\u674e\u56db"},{"id":209,"nm":""}]})");
  // The quote is taken as part of the department id, so the text matches no department instead of
  // widening the query.
  EXPECT_EQ(Result(Root("GetDeptEmployee", {{"eid", "1"}, {"dept", "a1' OR '1'='1"}})), R"({"employee":[]})");
  EXPECT_EQ(Result(Call("GetDeptEmployee", {{"eid", "1"}, {"dept", ""}}, bToken)), kNoRightText);
  EXPECT_EQ(Result(Call("GetDeptEmployee", {{"eid", "2"}, {"dept", ""}}, bToken)), R"({"employee":[{"id":301,"nm":""}]})");
}
}  // namespace
