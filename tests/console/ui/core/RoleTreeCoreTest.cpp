// The roles page's core: its requests, and what it reads from their answers.
#include <QtTest>

#include "CoreTestRegistry.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/RoleTreeCore.h"
#include "records/UserIDRec.h"

using namespace corlane;

namespace {
/// A request's heads as text, a "json" head shown as the object it carries.
QString Dump(TJson J) {
  // J is a copy, so the text can be replaced by its parsed object without touching the request.
  // Heads without a json member, and the sessions, are dumped unchanged.
  if (J.contains("json")) J["json"] = ParseJson(JsonText(J, "json"));
  return QString::fromStdString(J.dump());
}
// Writes each row as id:caption:desc:company with spaces between. A missing result becomes "none",
// which keeps it apart from an empty list, shown as "".
QString Rows(const std::optional<std::vector<TRoleRow>>& Rows) {
  if (!Rows) return "none";
  QStringList out;
  for (const TRoleRow& r : *Rows)
    out << QString("%1:%2:%3:%4")
               .arg(r.Id)
               .arg(QString::fromStdString(r.Caption), QString::fromStdString(r.Desc))
               .arg(r.CompanyId);
  return out.join(' ');
}
}  // namespace

// Covers the requests with their state and session, and the parsers of the answers. ParseRoleRows
// can report an unreadable body, while the parsers of ids, rights and members give an empty list
// for it.
class RoleTreeCoreTest : public QObject {
  Q_OBJECT

 private slots:
  void Requests_data() {
    QTest::addColumn<QString>("cmd");
    QTest::addColumn<QString>("heads");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("session");
    QTest::addColumn<QString>("want");  // "cmd heads state session"
    // RightCatalogueRequest takes no argument and reads this global, so it has to be set before
    // the rows are built; the 4 comes back as eid in the first row. The value stays set after this
    // test.
    AdminCompanyID = 4;
    // Splits a request into the four table columns and dumps it at once, so later changes to the
    // global no longer affect a row.
    auto row = [](const char* Name, const TRequest& R, const char* Want) {
      QTest::newRow(Name) << QString::fromStdString(R.Cmd) << Dump(R.Heads) << R.State << Dump(R.Session) << Want;
    };
    row("the rights catalogue", RightCatalogueRequest(), R"(getright {"id":0,"eid":4} 0 {"action":0})");
    // For a company's roles the company goes into id and eid stays 0. In the next row id is the
    // right and the company is in eid.
    row("a company's roles", CompanyRolesRequest(2), R"(getrole {"id":2,"eid":0} 1 {"action":0})");
    row("the roles of a right", RolesOfRightRequest(30, 2), R"(getroleinfobyright {"id":30,"eid":2} 5 {"action":0})");
    row("the rights of a role", RightsOfRoleRequest(501), R"(getrightsbyroleid {"id":501,"eid":0} 4 {"action":0})");
    row("the members of a role", RoleMembersRequest(501, 2), R"(GetUsersByRoleIdStream {"id":501,"eid":2} 3 {"roleid":501})");
    // The role's data sits inside the json head, while the outer id and eid stay 0. The tag there,
    // 2 for a rename and 3 for a deletion, is repeated in the session as action.
    row("a rename", RenameRoleRequest(501, "a", "b", 2),
        R"(setrole {"json":{"roleid":501,"caption":"a","des":"b","tag":2,"companyid":2},"id":0,"eid":0} 2 {"action":2})");
    row("a deletion", DeleteRoleRequest(501), R"(setrole {"json":{"roleid":501,"tag":3},"id":0,"eid":0} 2 {"action":3})");
    // The same command as for a company's roles, but with state 7 and the user in the session.
    // State and session are what tell the two answers apart.
    row("a member's company roles", MemberCompanyRolesRequest(101, 2), R"(getrole {"id":2} 7 {"tag":2,"userid":101,"eid":2})");
    row("a member's roles", MemberRolesRequest(101, 2, 2),
        R"(getemp_role {"userid":101,"eid":2} 8 {"tag":2,"userid":101,"eid":2})");
  }
  void Requests() {
    QFETCH(QString, cmd);
    QFETCH(QString, heads);
    QFETCH(int, state);
    QFETCH(QString, session);
    QFETCH(QString, want);
    QCOMPARE(QString("%1 %2 %3 %4").arg(cmd, heads).arg(state).arg(session), want);
  }

  // The texts pass through JSON twice, once inside the json head, and have to come out unchanged.
  void RenameKeepsText() {
    const TRequest r = RenameRoleRequest(7, "管理员", "描述", 1);
    const TJson j = ParseJson(JsonText(r.Heads, "json"));
    QCOMPARE(JsonText(j, "caption"), std::string("管理员"));
    QCOMPARE(JsonText(j, "des"), std::string("描述"));
  }

  void RoleRows_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("rights");
    QTest::addColumn<QString>("rows");  // "id:caption:desc:company" each, or "none"
    // The second role has only an id: its texts become empty and its company 0, and the row is
    // still kept.
    QTest::newRow("roles") << R"({"roles":[{"roleid":501,"caption":"管理","des":"d","companyid":1},{"roleid":502}]})" << false
                           << "501:管理:d:1 502:::0";
    QTest::newRow("rights") << R"({"right":[{"rightid":30,"caption":"c","companyid":0}]})" << true << "30:c::0";
    // The flag chooses which array is read, "right" or "roles"; the other one is not used as a
    // substitute.
    QTest::newRow("roles are no rights") << R"({"roles":[{"roleid":501}]})" << true << "none";
    // An empty array gives an empty list, whereas a body without a usable array gives "none".
    QTest::newRow("no roles") << R"({"roles":[]})" << false << "";
    QTest::newRow("not an array") << R"({"roles":{}})" << false << "none";
    QTest::newRow("unreadable") << "{roles" << false << "none";
    QTest::newRow("empty") << "" << false << "none";
  }
  void RoleRows() {
    QFETCH(QString, body);
    QFETCH(bool, rights);
    QFETCH(QString, rows);
    QCOMPARE(Rows(ParseRoleRows(body.toStdString(), rights)), rows);
  }

  void RolesAndRights() {
    // An id may be a number or a text of digits, and an entry without one becomes 0 rather than
    // being dropped, so the list keeps its length.
    QCOMPARE(ParseRoleIds(R"({"roles":[{"roleid":501},{"roleid":"502"},{}]})"), (std::vector<int32_t>{501, 502, 0}));
    QCOMPARE(ParseRoleIds(R"({"right":[{"roleid":501}]})"), std::vector<int32_t>{});
    QCOMPARE(ParseRoleIds("x"), std::vector<int32_t>{});
    const std::vector<TRoleRight> rights = ParseRoleRights(R"({"right":[{"rightid":30,"caption":"发消息"},{"rightid":31}]})");
    // A right without a caption keeps its id and gets an empty text.
    QCOMPARE(rights, (std::vector<TRoleRight>{{30, "发消息"}, {31, ""}}));
    QCOMPARE(ParseRoleRights(R"({"roles":[]})"), std::vector<TRoleRight>{});
  }

  void Members() {
    // The body comes from the writer for the same stream, so this is a round trip. 7 stays last,
    // which shows that the ids are not sorted.
    QCOMPARE(ParseMemberIds(WriteUserIDStream({101, 102, 7})), (std::vector<int32_t>{101, 102, 7}));
    QCOMPARE(ParseMemberIds(""), std::vector<int32_t>{});
    // A body that cannot be unpacked gives the same empty list as an empty one, so a caller cannot
    // tell the two apart.
    QCOMPARE(ParseMemberIds("not a zlib stream"), std::vector<int32_t>{});
  }
};

ORV_CORE_TEST(RoleTreeCoreTest)
#include "RoleTreeCoreTest.moc"
