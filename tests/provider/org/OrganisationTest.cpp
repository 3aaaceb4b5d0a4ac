// The organisation exports of libTessaloy.so on one fixture: golden answers, the view rules
// (user, department and company nodes, hiding, loops), the bound on statements, and ids
// from clients that never change what a statement does.
#include "OrgFixture.h"
#include "export/TessaloyTokens.h"

namespace {

using OrganisationTest = OrgTest;

TEST_F(OrganisationTest, CompanysAndViewsFollowUserDepartmentAndCompanyNodes) {
  // Alice: her own node (5), her departments and every one above them (4 through d2, 1
  // through d1, 7 through the loop dl1 -> dl2 -> dl1), then company nodes: 2 shown (tags 0
  // and -1 sum to 511), 3 hidden, 4 already entered through d2 and so not hidden.
  EXPECT_EQ(FBinding.GetCompanysAndViews(101),
            Golden(R"({"views":[{"id":5,"companyid":1},{"id":4,"companyid":1},{"id":1,"companyid":1},)"
                   R"({"id":7,"companyid":1},{"id":2,"companyid":1},{"id":3,"companyid":1,"hide":true}],)"
                   R"("updatetag":"T1","companys":[{"id":1,"name":"甲公司","viewcount":6}]})"));
  // Bob in d1 does not reach d2, so view 4 is hidden for him.
  EXPECT_EQ(
      FBinding.GetCompanysAndViews(102),
      Golden(R"({"views":[{"id":1,"companyid":1},{"id":2,"companyid":1},{"id":3,"companyid":1,"hide":true},)"
             R"({"id":4,"companyid":1,"hide":true}],"updatetag":"T1","companys":[{"id":1,"name":"甲公司","viewcount":6}]})"));
  // Company 2's views and company never reach users of company 1, and the other way round.
  EXPECT_EQ(FBinding.GetCompanysAndViews(103),
            Golden(R"({"views":[{"id":6,"companyid":2}],"updatetag":"T1","companys":[{"id":2,"name":"Beta","viewcount":1}]})"));
  EXPECT_EQ(FBinding.GetCompanysAndViews(999), Golden(R"({"views":[],"updatetag":"T1","companys":[]})"));
  EXPECT_NE(LibraryLog().find(" GetCompanysAndViews:{\"views\":[{\"id\":5"), std::string::npos);
}

TEST_F(OrganisationTest, CompanysAndViewsUseAtMostSevenStatements) {
  // A bigger organisation: statements must not grow with it.
  std::string depts, members, nodes;
  for (int i = 0; i < 300; ++i) {
    depts += std::string(i ? "," : "") + "('x" + std::to_string(i) + "', '" + (i ? "x" + std::to_string(i - 1) : "d3") +
             "', 1, 'X', 10)";
    nodes += std::string(i ? "," : "") + "(" + std::to_string(100 + i) + ", 1, 'x" + std::to_string(i) + "', 1, 1, 0)";
  }
  for (int i = 0; i < 50; ++i) members += std::string(i ? "," : "") + "(101, 'x" + std::to_string(i * 6) + "', 1, 0)";
  Sql("INSERT INTO dept (deptid, superid, companyid, caption, sortnum) VALUES " + depts +
      "; INSERT INTO view_node (nodeid, nodetype, nodedataid, viewid, companyid, tag) VALUES " + nodes +
      "; INSERT INTO deptemp (userid, deptid, companyid, sortnum) VALUES " + members + ";");
  auto selects = [&] {
    return Count("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = 'COM_SELECT'");
  };
  ASSERT_TRUE(FBinding.GetCompanysAndViews(101));  // the pool holds a connection now
  const int64_t base0 = selects();
  const int64_t idle = selects() - base0;  // the counting statement itself
  const int64_t before = selects();
  ASSERT_TRUE(FBinding.GetCompanysAndViews(101));
  const int64_t used = selects() - before - idle;
  EXPECT_GT(used, 0);
  EXPECT_LE(used, 7);
}

TEST_F(OrganisationTest, ViewsDetailNamesUserNodesByTheirEmployee) {
  // Nodes by view_ref sortnum; a user node takes the employee's realname when there is
  // one ("101x" is not user 101).
  EXPECT_EQ(FBinding.GetViewsDetail(5),
            Golden(R"({"id":5,"caption":"用户视图","defaultright":2,"companyid":1,)"
                   R"("rights":[{"userid":101,"right":3},{"userid":102,"right":1}],"nodes":[)"
                   R"({"caption":"标签","id":1,"type":3,"data":"","companyid":1,"tag":0,"parent":0,"sortnum":1},)"
                   R"({"caption":"缺席","id":3,"type":0,"data":"104","companyid":1,"tag":0,"parent":1,"sortnum":2},)"
                   R"({"caption":"张三","id":2,"type":0,"data":"101","companyid":1,"tag":0,"parent":1,"sortnum":3},)"
                   R"({"caption":"x节点","id":4,"type":0,"data":"101x","companyid":1,"tag":0,"parent":1,"sortnum":4}]})"));
  EXPECT_EQ(FBinding.GetViewsDetail(77), R"({"rights":[],"nodes":[]})");
}

TEST_F(OrganisationTest, TreesAndMembers) {
  EXPECT_EQ(
      FBinding.GetCompanyTree(1, 0),
      Golden(R"({"dept":[{"id":"d1","name":"总部","parent":"0","sortnum":1},{"id":"d2","name":"研发","parent":"d1","sortnum":2},)"
             R"({"id":"d3","name":" 平台 ","parent":"d2","sortnum":3},{"id":"dl1","name":"环一","parent":"dl2","sortnum":4},)"
             R"({"id":"dl2","name":"环二","parent":"dl1","sortnum":5}],"companyid":1,"companyname":"甲公司"})"));
  EXPECT_EQ(FBinding.GetCompanyTree(9, 0), R"({"dept":[]})");
  EXPECT_EQ(
      FBinding.GetDeptTree("d3", 1, 0),
      Golden(
          R"({"dept":[{"id":"d3","name":" 平台 ","parent":"d2","sortnum":3}],"employeeanddept":[{"ud":101,"dd":"d3","sn":2}]})"));
  EXPECT_EQ(FBinding.GetDeptTree("d3", 2, 0), R"({"dept":[],"employeeanddept":[]})");
  // The whole company by sortnum: a user in two departments twice, a membership without
  // an employee row left out.
  EXPECT_EQ(FBinding.GetDeptEmployee("", 1, 0),
            Golden(R"({"employee":[{"id":102,"nm":"Bob","mobile":"13800000002","mail":"b@x.cn","telphone":"010-2"},)"
                   R"({"id":101,"nm":"张三","mobile":"13800000001","mail":"a@x.cn","telphone":"010-1"},)"
                   R"({"id":101,"nm":"张三","mobile":"13800000001","mail":"a@x.cn","telphone":"010-1"}]})"));
  EXPECT_EQ(FBinding.GetDeptEmployee("d2", 1, 0), R"({"employee":[]})");
  EXPECT_EQ(FBinding.GetEmployeesByDeptEID(R"([{"eid":1,"id":"d3"},{"eid":"1","id":"nope"},{"eid":2,"id":"e1"},5])"),
            R"([{"eid":1,"id":"d3","bds":[101]},{"eid":"1","id":"nope","bds":[]},{"eid":2,"id":"e1","bds":[103]},5])");
  EXPECT_EQ(FBinding.GetEmployeesByDeptEID("not json"), "[]");
  const std::string log = LibraryLog();
  for (const char* prefix : {"GetCompanyTree:{", "GetDeptTree:{", "GetDeptEmployee:{", "GetEmployeesByDeptEID:["})
    EXPECT_NE(log.find(prefix), std::string::npos) << prefix;
}

TEST_F(OrganisationTest, FriendsDetailTakesDecimalIdsOnly) {
  EXPECT_EQ(
      FBinding.GetFriendsDetail(R"(["102"," 101 ","1) OR (1=1","x'--",101,-3,1.5,{"a":1}])"),
      Golden(R"({"employee":[{"id":101,"nm":"张三","mobile":"13800000001","telphone":"010-1","mail":"a@x.cn","exkey":"101"},)"
             R"({"id":102,"nm":"Bob","mobile":"13800000002","telphone":"010-2","mail":"b@x.cn","exkey":"102"}]})"));
  EXPECT_EQ(FBinding.GetFriendsDetail("[]"), "");
  EXPECT_EQ(FBinding.GetFriendsDetail(R"(["1) OR (1=1","' OR ''='"])"), "");
  EXPECT_EQ(FBinding.GetFriendsDetail("garbage"), "");
  // Many ids go in several statements and come back in order.
  std::string many = "[";
  for (int i = 0; i < 2500; ++i) many += std::to_string(i) + ",";
  many += "101]";
  EXPECT_EQ(ParseJson(*FBinding.GetFriendsDetail(many))["employee"].size(), 3u);
  EXPECT_NE(LibraryLog().find("GetFriendsDetail, userobj: [\"102\""), std::string::npos);
}

TEST_F(OrganisationTest, TextsFromCallersStayValues) {
  const int64_t employees = Count("SELECT COUNT(*) FROM employee");
  const int64_t members = Count("SELECT COUNT(*) FROM deptemp");
  for (const char* probe : {"1) OR (1=1", "d3' OR '1'='1", "'; DELETE FROM deptemp; --", "d3\\' OR 1=1 #"}) {
    SCOPED_TRACE(probe);
    EXPECT_EQ(FBinding.GetDeptEmployee(probe, 1, 0), R"({"employee":[]})");
    EXPECT_EQ(FBinding.GetDeptTree(probe, 1, 0), R"({"dept":[],"employeeanddept":[]})");
    TJson items = TJson::array({{{"eid", 1}, {"id", probe}}});
    EXPECT_EQ(ParseJson(*FBinding.GetEmployeesByDeptEID(JsonToAscii(items)))[0]["bds"], TJson::array());
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM employee"), employees);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM deptemp"), members);
}

}  // namespace
