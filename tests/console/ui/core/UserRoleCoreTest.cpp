// The user page's roles core: its two requests and the roles of their answers.
#include <QtTest>

#include "CoreTestRegistry.h"
#include "console/ui/core/UserRoleCore.h"

using namespace corlane;

// Compares the static functions of TUserRoleCore with exact results. Requests are checked as
// dumped JSON, so key order counts as well as the values. The role parser runs over a table of
// bodies, and the roles it returns are flattened to text, so one list comparison covers ids,
// captions, companies and order. No request is sent here and no state passes between the slots.
class UserRoleCoreTest : public QObject {
  Q_OBJECT

 private slots:
  void Requests() {
    // The first argument becomes the id of the heads; 101, 1 and 4 come back as userid, tag and
    // ask of the session.
    const TRequest c = TUserRoleCore::CompanyRolesRequest(0, 101, 1, 4);
    QCOMPARE(c.Cmd, std::string("getrole"));
    QCOMPARE(c.Heads.dump(), std::string(R"({"id":0})"));
    QCOMPARE(c.State, int(urCompanyRoles));
    QCOMPARE(c.Session.dump(), std::string(R"({"tag":1,"userid":101,"ask":4})"));
    const TRequest u = TUserRoleCore::UserRolesRequest(101, 2, 1, 4);
    QCOMPARE(u.Cmd, std::string("getemp_role"));
    QCOMPARE(u.Heads.dump(), std::string(R"({"userid":101,"eid":2})"));
    QCOMPARE(u.State, int(urUserRoles));
  }

  void Roles_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("roles");  // "roleid:caption:companyid"
    // The second role has no companyid and is kept with company 0.
    QTest::newRow("company roles")
        << R"({"roles":[{"roleid":501,"caption":"管理","companyid":1},{"roleid":502,"caption":"访客"}]})"
        << "roles" << QStringList{"501:管理:1", "502:访客:0"};
    QTest::newRow("a user's roles") << R"({"emp_role":[{"roleid":7,"caption":"c","userid":101,"companyid":2}]})"
                                    << "emp_role" << QStringList{"7:c:2"};
    QTest::newRow("the other array") << R"({"roles":[{"roleid":1}]})"
                                     << "emp_role" << QStringList{};
    QTest::newRow("not an array") << R"({"roles":5})"
                                  << "roles" << QStringList{};
    QTest::newRow("unreadable") << "roles"
                                << "roles" << QStringList{};
  }
  void Roles() {
    QFETCH(QString, body);
    QFETCH(QString, name);
    QFETCH(QStringList, roles);
    QStringList got;
    // The record carries the answer's companyid in eid, the third part of the text.
    for (const auto& r : TUserRoleCore::Roles(body.toStdString(), name.toStdString().c_str()))
      got << QString("%1:%2:%3").arg(r->roleid).arg(QString::fromStdString(r->caption)).arg(r->eid);
    QCOMPARE(got, roles);
  }
};

ORV_CORE_TEST(UserRoleCoreTest)
#include "UserRoleCoreTest.moc"
