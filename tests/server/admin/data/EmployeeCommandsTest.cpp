// Employees: add with memberships and the mail push, edit, delete, lists.
#include "AdminFixture.h"
#include "base/TextUtils.h"

// Runs the employee commands against the test server and checks the answer text, the rows left
// behind and the side effects: mail calls, log text and files under data/Msn. AddDept and AddUser
// return ids as text, which later lines splice into heads and SQL, so a department has to exist
// before the users placed in it. The failure cases look at the tables as well as the answer,
// because an error text alone would not show that the database stayed as it was.
TEST_F(AdminFixture, EmployeeAddTwoDepartmentsPushesTheAccountOnce) {
  const std::string d1 = AddDept(1, "D1"), d2 = AddDept(1, "D2");
  auto a = Root("EmployeeAdd", {{"eid", "1"},
                                {"username", "zhang"},
                                {"realname", "张三"},
                                {"password", MD5String("pa55word")},
                                {"ps", Base64Encode("pa55word")},
                                {"dept", d1 + "," + d2},
                                {"Request-Session", {{"CurrProcessState", "7"}}}});
  // A successful add answers with the new user's id in decimal, a refused one with an error text.
  // The ASSERT ends the test here because the queries below splice the id into SQL.
  const std::string id = Result(a);
  ASSERT_TRUE(IsDecimalText(id)) << id;
  // The caller's session state comes back in the answer (the "7" below), but neither form of the
  // password may travel with it.
  EXPECT_FALSE(a->Heads().contains("password"));
  EXPECT_FALSE(a->Heads().contains("ps"));
  EXPECT_EQ(GetRequestSessionValue(a->Heads(), "CurrProcessState"), "7");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM employee WHERE userid = " + id), 1);
  // One membership row per listed department, both starting at sortnum 0.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM deptemp WHERE sortnum = 0 AND companyid = 1 AND userid = " + id), 2);
  const std::string calls = MailCalls();
  EXPECT_NE(calls.find(KeyStore().Require(Keys::MailAccessCode) + "\n"), std::string::npos);
  EXPECT_NE(calls.find("<action>1</action>"), std::string::npos);
  // The mail side gets the plain password, which arrives only as Base64 in "ps"; the "password"
  // head is an MD5 digest and cannot be turned back into it.
  EXPECT_NE(calls.find("<password>pa55word</password><newpassword>pa55word</newpassword>"), std::string::npos);
  EXPECT_NE(calls.find("<realname>张三</realname>"), std::string::npos);
  const std::string log = LogText();
  // Matched letter for letter, spelling included, so rewording the log message breaks this line.
  EXPECT_NE(log.find("PushuserToWinMail RetrunValue:1"), std::string::npos);
  // The password exists in three forms during an add: plain, digest and Base64. None of them may
  // reach the log.
  EXPECT_EQ(log.find("pa55word"), std::string::npos);
  EXPECT_EQ(log.find(MD5String("pa55word")), std::string::npos);
  EXPECT_EQ(log.find(Base64Encode("pa55word")), std::string::npos);

  // The same name again in that company is refused; in another company it is free.
  EXPECT_NE(AddUser(1, "zhang", d1).find("重复"), std::string::npos);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM employee WHERE username = 'zhang'"), 1);
  // A result of true means the name is taken in that company, false that it is free.
  EXPECT_EQ(Root("EmpUserNameCheck", {{"eid", "1"}, {"username", "zhang"}})->Heads()["result"], true);
  EXPECT_EQ(Root("EmpUserNameCheck", {{"eid", "2"}, {"username", "zhang"}})->Heads()["result"], false);
  EXPECT_TRUE(IsDecimalText(AddUser(2, "zhang", AddDept(2, "B"))));
}

TEST_F(AdminFixture, EmployeeAddFailureRollsBackEverything) {
  const std::string d1 = AddDept(1, "D1");
  // A department id too long for the column fails the second membership insert.
  const std::string result = AddUser(1, "li", d1 + "," + std::string(12, '9'));
  EXPECT_FALSE(IsDecimalText(result)) << result;
  // The user and the valid D1 membership belong to the same add as the failing one, so both tables
  // must end up empty.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM employee WHERE username = 'li'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM deptemp"), 0);
  // A failed add must not reach the mail side, which would otherwise hold an account with no
  // employee.
  EXPECT_EQ(MailCalls(), "");
  // The department list must consist of ids; other text is refused with the bad-id message.
  EXPECT_EQ(AddUser(1, "wang", "1 OR 1=1"), kBadIdText);
  EXPECT_EQ(AddUser(3, "wang", ""), "companyid 不存在！");
}

TEST_F(AdminFixture, EmployeeEditKeepsNullColumnsAndThePassword) {
  const std::string d = AddDept(1, "D");
  const std::string id = AddUser(1, "u1", d);
  // Known values in both columns let the check below tell a kept column from a cleared one.
  Sql("UPDATE employee SET mobile = '555', fax = '777' WHERE userid = " + id);
  auto a = Root("EmployeeEdit",
                {{"userid", id}, {"username", "u1"}, {"realname", "New"}, {"mobile", "null"}, {"password", ""}, {"eid", "1"}});
  EXPECT_EQ(Result(a), "成功");
  EXPECT_FALSE(a->Heads().contains("password"));
  // "mobile" was sent as "null" and keeps 555, "fax" was not sent and is cleared, and the empty
  // password leaves the stored digest alone.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM employee WHERE realname = 'New' AND mobile = '555' AND fax = '' AND "
                  "password = '" +
                  MD5String("pw") + "'"),
            1);
  EXPECT_EQ(Result(Root("EmployeeEdit", {{"userid", "999999"}, {"realname", "x"}})), "失败");
  // An empty password means "keep" in EmployeeEdit, but here it is an error.
  EXPECT_EQ(Result(Root("setuserpassword", {{"userid", id}, {"password", ""}})), "密码不能为空");
  EXPECT_EQ(Result(Root("setuserpassword", {{"userid", id}, {"password", MD5String("n")}, {"ps", Base64Encode("n")}})), "成功");
  // A password change is pushed as action 5, where an add is action 1.
  EXPECT_NE(MailCalls().find("<action>5</action>"), std::string::npos);
}

TEST_F(AdminFixture, EmployeeDeleteByIdTags) {
  const std::string d1 = AddDept(1, "D1"), d2 = AddDept(1, "D2");
  const std::string u = AddUser(1, "u", d1 + "," + d2), v = AddUser(1, "v", d1);
  std::filesystem::create_directories(dir.file("data/Msn"));
  { std::ofstream(dir.file("data/Msn/" + v + ".txt")) << "{}"; }
  // The view_user row and the Msn file give the deletion of v something to clean up.
  Sql("INSERT INTO view_user (viewid, userid) VALUES (1, " + v + ");");
  // Leaving one of two departments keeps the user.
  EXPECT_EQ(Result(Root("EmployeeDeleteByID", {{"userid", u}, {"eid", "1"}, {"dept", d1}, {"tag", "0"}})), "成功");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM employee WHERE userid = " + u), 1);
  // The last membership: "9" and the row is gone.
  EXPECT_EQ(Result(Root("EmployeeDeleteByID", {{"userid", u}, {"eid", "1"}, {"dept", d2}, {"tag", "0"}})), "9");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM employee WHERE userid = " + u), 0);
  // Tag "1" needs no department: v goes at once although the D1 membership still exists. Tag "0"
  // above removes one membership at a time.
  EXPECT_EQ(Result(Root("EmployeeDeleteByID", {{"userid", v}, {"eid", "1"}, {"tag", "1"}})), "成功");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM employee WHERE userid = " + v), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM view_user"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("data/Msn/" + v + ".txt")));
}

TEST_F(AdminFixture, MembershipsAndLists) {
  const std::string d1 = AddDept(1, "D1"), d2 = AddDept(1, "D2");
  const std::string u = AddUser(1, "u", d1), w = AddUser(1, "w", d1);
  // The tag picks the operation: "0" lists the user's departments, "1" adds a membership with its
  // sort number, "3" moves one from dept to newdept.
  EXPECT_EQ(Result(Root("EmpInDepts", {{"eid", "1"}, {"userid", u}, {"tag", "0"}})), d1);
  EXPECT_EQ(Result(Root("EmpInDepts", {{"eid", "1"}, {"userid", u}, {"tag", "1"}, {"dept", d2}, {"sort", "4"}})), "成功");
  // The power id is the membership's sortnum: the "sort" 4 stored above is read back here and
  // overwritten with 9 below.
  EXPECT_EQ(Result(Root("GetEmpInDeptPowerid", {{"eid", "1"}, {"userid", u}, {"dept", d2}})), "4");
  EXPECT_EQ(Result(Root("SetUserPowerID", {{"eid", "1"}, {"userid", u}, {"dept", d1 + "," + d2}, {"powerid", "9"}})), "成功");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM deptemp WHERE sortnum = 9"), 2);
  EXPECT_EQ(
      Result(Root("EmpInDepts", {{"eid", "1"}, {"userid", w}, {"tag", "3"}, {"dept", d1}, {"newdept", d2}, {"neweid", "1"}})),
      "成功");
  // Sorted by sortnum, so w with 0 comes before u with 9 although u was added first.
  EXPECT_EQ(Content(Root("GetEmployeeInfo", {{"eid", "1"}, {"dept", d2}})),
            R"({"emp":[{"u":)" + w + R"(,"st":0},{"u":)" + u + R"(,"st":9}]})");
  EXPECT_EQ(Content(Root("GetEmployeeInfoStream", {{"eid", "1"}, {"dept", d1}})),
            R"([{"id":)" + u + R"(,"rm":"Ru","um":"u","sort":9}])");
  // u sits in two departments but is listed once for the company.
  EXPECT_EQ(Content(Root("getusersStream", {{"eid", 1}})),
            R"([{"id":)" + u + R"(,"um":"u","rm":"Ru"},{"id":)" + w + R"(,"um":"w","rm":"Rw"}])");
  auto none = Root("getusers", {{"eid", 1}, {"dept", d1}});
  EXPECT_EQ(ResponseNo(none), 200);
  EXPECT_EQ(none->GetContentSize(), 0);
  auto name = Root("GetEmployeeNameByID", {{"userid", std::stoi(u)}});
  EXPECT_EQ(name->Cmd(), "");
  // Comparing the whole dump also proves that the heads hold nothing besides the result.
  EXPECT_EQ(name->Heads().dump(), R"({"result":"u"})");
  EXPECT_EQ(ResponseNo(Root("GetEmployeeInfoStream", {{"eid", "1 or 1"}, {"dept", d1}})), -1);
}

TEST_F(AdminFixture, InjectionProbesChangeNoRows) {
  const std::string d1 = AddDept(1, "D1"), d2 = AddDept(1, "D2");
  AddUser(1, "u", d1);
  AddUser(1, "w", d2);
  // The probes suit different ways of building SQL: a bracketed list, a bare number, a second
  // statement and a quoted text.
  for (const char* probe : {"1) OR (1=1", "0 OR 1=1", "1;DELETE FROM employee", "' OR ''='"}) {
    SCOPED_TRACE(probe);
    EXPECT_EQ(Result(Root("DeptEmpByUserListDelete", {{"eid", "1"}, {"userlist", probe}})), kBadIdText);
    EXPECT_EQ(Result(Root("DepartmentIdDelete", {{"eid", "1"}, {"desdept", probe}, {"sourdept", ""}})), kBadIdText);
  }
  // Checked once after the loop, so the counts cover all eight refused commands together.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM employee"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM deptemp"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM dept"), 2);
}
