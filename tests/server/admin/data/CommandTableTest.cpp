// The whole command table: names in order, refusals without a token, forms of the commands
// whose data classes come later.
#include "AdminFixture.h"

namespace {
// Compared entry by entry with the server's table, so a new command must be added here at the same
// position. Upper and lower case count, as in "getusers" and "GetMsnRecrode".
const char* const kTable[] = {"LogIn",
                              "EnterPriseAdd",
                              "EnterPriseEdit",
                              "EnterPriseDelete",
                              "GetEnterPriseID",
                              "GetEnterPriseInfo",
                              "DepartmentAdd",
                              "DepartmentEdit",
                              "DepartMentDelete",
                              "GetDepartmentInfo",
                              "GetDepartmentInfoStream",
                              "DepartmentSort",
                              "DepartmentIdUpdate",
                              "DepartmentIdDelete",
                              "DeptEmpByUserListDelete",
                              "EmployeeAdd",
                              "EmployeeEdit",
                              "EmployeeDeleteByID",
                              "GetEmployeeInfo",
                              "GetEmployeeInfoStream",
                              "GetEmployeeInfoByID",
                              "GetEmployeeNameByID",
                              "getusers",
                              "getusersStream",
                              "EmpInDepts",
                              "EmpUserNameCheck",
                              "GetEmpInDeptPowerid",
                              "SetUserPowerID",
                              "setuserpassword",
                              "viewhandle",
                              "viewlist",
                              "viewinfo",
                              "getright",
                              "getrole",
                              "setrole",
                              "getrole_right",
                              "setrole_right",
                              "getemp_role",
                              "setemp_role",
                              "setemp_roleStream",
                              "getrightsbyroleid",
                              "GetUsersByRoleIdStream",
                              "GetUsersByRoleId",
                              "getroleinfobyright",
                              "UpdateRoleUser",
                              "GetViewsDetail",
                              "GetDeptEmployee",
                              "SetIntegrageteInfo",
                              "GetIntegragePic",
                              "GetIntegragePicFile",
                              "SetManagerPassWord",
                              "GetMsnRecrode",
                              "GetMsnRecCount",
                              "MuitiDomainEx",
                              "GetMuitiDomainEx",
                              "DisposePubFun",
                              "PushDataToMap",
                              "GetID",
                              "SetID",
                              "NewPage",
                              "RoleRightLimit",
                              "SysMsgBroadCast"};

/// Checks that answer is cmd's refusal form with text.
void ExpectRefusal(const TDataManagerServer::TCommand& c, const TRef<TIMPacket>& a, const std::string& text) {
  SCOPED_TRACE(c.Name);
  // The form of a refusal depends on the command's answer kind, so the checks follow Kind and not
  // the name. A failed ASSERT leaves this helper alone; the caller's loop goes on with the next
  // command.
  switch (c.Kind) {
    case TAnswerKind::E:
    case TAnswerKind::J:
      ASSERT_TRUE(a);
      EXPECT_EQ(a->Cmd(), c.Name);
      EXPECT_EQ(JsonText(a->Heads(), "result"), text);
      break;
    case TAnswerKind::N:
      ASSERT_TRUE(a);
      // This kind names no command in its answer; the text is the same as for E and J.
      EXPECT_EQ(a->Cmd(), "");
      EXPECT_EQ(JsonText(a->Heads(), "result"), text);
      break;
    case TAnswerKind::S:
    case TAnswerKind::L:
      ASSERT_TRUE(a);
      // These kinds normally carry a stream, so a refusal is marked by the number -1 and must come
      // with empty content.
      EXPECT_EQ(a->Cmd(), "Response");
      EXPECT_EQ(JsonInt(a->Heads(), "ResponseNo"), -1);
      EXPECT_EQ(a->GetContentSize(), 0);
      // A refused token says so; the company rule's refusal is "ResponseNo" -1 alone.
      if (text == "未登录")
        EXPECT_EQ(JsonText(a->Heads(), "result"), text);
      else
        EXPECT_FALSE(a->Heads().contains("result"));
      break;
    case TAnswerKind::None:
      // Such a command stays silent even when refused, so a null answer is the expected one.
      EXPECT_FALSE(a);
      break;
  }
}
}  // namespace

TEST_F(AdminFixture, TableHoldsEveryCommandInOrder) {
  const auto& cmds = server->Commands();
  // Fatal, because the loop below indexes kTable with positions taken from the server's list.
  ASSERT_EQ(cmds.size(), std::size(kTable));
  for (size_t i = 0; i < cmds.size(); ++i) EXPECT_EQ(cmds[i].Name, kTable[i]) << i;
}

TEST_F(AdminFixture, EveryCommandButLogInNeedsAValidToken) {
  // GetID and SetID would change this counter if one of them ran in spite of the refusal, so it is
  // read before the loop and compared after it.
  const int before = static_cast<int>(Count("SELECT KeyValue FROM global_value WHERE typeid = 1"));
  for (const auto& c : server->Commands()) {
    if (c.Name == "LogIn") continue;
    // Heads that would have an effect if a command did run: "name" could add a company, and
    // "typeid" with "value" could move counter 1.
    TJson heads = {{"eid", "1"}, {"name", "X"}, {"typeid", 1}, {"value", 5}, {"Request-Session", {{"k", "v"}}}};
    ExpectRefusal(c, Call(c.Name, heads, ""), "未登录");
    // A token that no login handed out must be refused exactly like a missing one.
    ExpectRefusal(c, Call(c.Name, heads, "00112233445566778899AABBCCDDEEFF"), "未登录");
  }
  EXPECT_EQ(Count("SELECT KeyValue FROM global_value WHERE typeid = 1"), before);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM company"), 2);
}

TEST_F(AdminFixture, UnknownCommandsAreUnansweredAndLoggedMadeSafe) {
  // The literal is split after \x07 because a hex escape takes in every hex digit that follows:
  // the "e" of "ev" would otherwise become part of the number.
  static const char raw[] =
      "\x1b]0;owned\x07"
      "ev\0il\r\n[00:00:00.000] tag:1  forged";
  // The length is given because the name holds a zero byte, at which a plain C string would end;
  // the minus one drops the literal's own terminator.
  EXPECT_EQ(Result(Root(std::string(raw, sizeof raw - 1))), "<none>");
  const std::string log = LogText();
  // Control bytes must appear as \x1B, \x07, \x00, \x0D and \x0A. With the line break written out
  // like this, the rest of the name cannot start a log line that looks genuine.
  EXPECT_NE(log.find(R"(unknown command: \x1B]0;owned\x07ev\x00il\x0D\x0A[00:00:00.000] tag:1  forged)"), std::string::npos)
      << log;
  // Carriage return and line feed are left out of this check, since a log may hold line breaks of
  // its own; the search above covers them.
  for (char c : {'\x1b', '\x07', '\0'}) EXPECT_EQ(log.find(c), std::string::npos) << int(c);
}

TEST_F(AdminFixture, EveryCommandHasItsHandler) {
  // A table entry without a handler would pass the name check, so handlers are checked separately.
  for (const auto& c : server->Commands()) EXPECT_TRUE(c.Handler) << c.Name;
}

TEST_F(AdminFixture, LogInTokenAndExpiry) {
  EXPECT_TRUE(LogIn("admin", "wrong", 0).empty());
  // The password is right, but this manager is stored under company 0, so naming company 1 fails.
  EXPECT_TRUE(LogIn("admin", "secret", 1).empty());
  // A password not enciphered under the login key text.
  auto a = Call("LogIn", {{"UserName", "admin"}, {"CompanyID", 0}, {"PassWord", MD5String("secret")}}, "");
  EXPECT_EQ(ResponseNo(a), -1);
  EXPECT_FALSE(a->Heads().contains("Token"));
  EXPECT_EQ(Result(Root("GetEnterPriseID")), "1,2");
  // Moves the session clock forward instead of waiting. Eleven idle hours leave the token valid;
  // twelve more without a request end it, and the answer is then the same as for no login.
  centre->Sessions().Advance(std::chrono::hours(11));
  EXPECT_EQ(Result(Root("GetEnterPriseID")), "1,2");  // use restarts the idle time
  centre->Sessions().Advance(std::chrono::hours(12));
  EXPECT_EQ(Result(Root("GetEnterPriseID")), "未登录");
  // The clear password used by the logins above must not show up in the log.
  EXPECT_EQ(LogText().find("secret"), std::string::npos);
}

TEST_F(AdminFixture, ManagerOfOneCompanyActsOnItOnly) {
  const std::string da = AddDept(1, "A-dept");
  const std::string ua = AddUser(1, "alice", da);
  const std::string db = AddDept(2, "B-dept");
  // Each request here carries the token of company 2's manager; what varies is whether the heads
  // name company 2 or rows of company 1.
  auto B = [&](const std::string& cmd, TJson h) { return Call(cmd, std::move(h), bToken); };
  EXPECT_EQ(Result(B("EnterPriseEdit", {{"eid", 1}, {"name", "hacked"}})), kNoRightText);
  EXPECT_EQ(Result(B("EnterPriseAdd", {{"name", "new"}})), kNoRightText);
  // Lists are narrowed to the manager's own company: company 0 as "eid" asks for all and yields
  // company 2 alone. Naming company 1 outright is refused instead.
  EXPECT_EQ(Result(B("GetEnterPriseID", TJson::object())), "2");
  EXPECT_EQ(Content(B("GetEnterPriseInfo", {{"eid", 0}})), R"({"company":[{"id":2,"cn":"B"}]})");
  EXPECT_EQ(ResponseNo(B("GetEnterPriseInfo", {{"eid", 1}})), -1);
  // A user or department of company 1 named while acting on company 2.
  EXPECT_EQ(Result(B("EmployeeEdit", {{"eid", "2"}, {"userid", ua}, {"realname", "x"}})), kNoRightText);
  EXPECT_EQ(Result(B("DepartmentEdit", {{"eid", "2"}, {"dept", db}, {"superdept", da}})), kNoRightText);
  EXPECT_EQ(Result(B("EmpInDepts", {{"eid", "2"}, {"tag", "1"}, {"dept", db}, {"userid", ua}})), kNoRightText);
  EXPECT_EQ(Result(B("DeptEmpByUserListDelete", {{"eid", "2"}, {"userlist", ua}})), kNoRightText);
  // Here the foreign company is also named as the target, through "neweid" and "newdept", so
  // checking "eid" alone would not be enough.
  EXPECT_EQ(Result(B("EmpInDepts", {{"eid", "2"}, {"tag", "3"}, {"dept", db}, {"userid", ua}, {"newdept", da}, {"neweid", "1"}})),
            kNoRightText);
  // This request has no "eid", so the refusal has to come from the company the user belongs to.
  EXPECT_EQ(ResponseNo(B("GetEmployeeInfoByID", {{"userid", std::stoi(ua)}})), -1);
  // After the refusals the rows of company 1 must be as they were: alice's real name, her single
  // membership and the company's caption.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM employee WHERE realname = 'Ralice'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM deptemp"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM company WHERE caption = 'A'"), 1);
  // Its own company works.
  EXPECT_EQ(Result(B("EnterPriseEdit", {{"eid", 2}, {"name", "B2"}})), "成功");
  // Success is a decimal user id, which tells it apart from an error text.
  EXPECT_TRUE(
      IsDecimalText(Result(B("EmployeeAdd", {{"eid", "2"}, {"username", "bob"}, {"dept", db}, {"password", MD5String("x")}}))));
}

TEST_F(AdminFixture, NoAnswerEchoesAPassword) {
  // Every command, refused for want of a token, refused by the company rule, and run (most
  // fail on these heads): no answer carries a password head back.
  const std::string da = AddDept(1, "A-dept");
  // Each password head has a value that begins with "SECRET", so one search finds a leak and the
  // digit tells which head it came from. The department is a real one, so some commands get past
  // their first checks.
  TJson heads = {{"eid", "1"},
                 {"userid", "x"},
                 {"dept", da},
                 {"username", "u"},
                 {"password", "SECRET1"},
                 {"ps", "SECRET2"},
                 {"PassWord", "SECRET3"},
                 {"oldps", "SECRET4"},
                 {"newps", "SECRET5"},
                 {"msnps", "SECRET6"},
                 {"Password", "SECRET7"},
                 {"PS", "SECRET8"}};
  for (const auto& c : server->Commands()) {
    if (c.Name == "LogIn" || c.Name == "SysMsgBroadCast") continue;
    // The three tokens take each command through different paths: refused at the token check, held
    // to company 2, and run with full rights.
    for (const std::string& token : {std::string(), bToken, rootToken}) {
      SCOPED_TRACE(c.Name + (token.empty() ? " without a token" : token == bToken ? " as company 2" : " as company 0"));
      TRef<TIMPacket> a = Call(c.Name, heads, token);
      if (c.Kind == TAnswerKind::None) {
        EXPECT_FALSE(a);
        continue;
      }
      ASSERT_TRUE(a);
      EXPECT_EQ(JsonToAscii(a->Heads()).find("SECRET"), std::string::npos) << JsonToAscii(a->Heads());
      // Content inflates zipped answers first; a search in the zipped bytes would miss the text.
      EXPECT_EQ(Content(a).find("SECRET"), std::string::npos) << Content(a);
    }
  }
}
