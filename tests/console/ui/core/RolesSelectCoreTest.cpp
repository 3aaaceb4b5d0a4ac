// The role picker's core: its store request and what a stored list changes.
#include <QtTest>

#include "CoreTestRegistry.h"
#include "console/ui/core/CommonType.h"
#include "console/ui/core/OrgModel.h"
#include "console/ui/core/RolesSelectCore.h"

using namespace corlane;

namespace {
// Builds a role record for either list of the model. UserId stays 0 for a company's role and is
// given for a role that a user holds.
std::unique_ptr<TRole> Role(int32_t Id, const char* Caption, int32_t Eid, int32_t UserId = 0) {
  auto r = std::make_unique<TRole>();
  r->roleid = Id;
  r->caption = Caption;
  r->eid = Eid;
  r->userid = UserId;
  return r;
}

// Turns ids into strings, in order, to compare with the QStringList columns.
QStringList Ints(const std::vector<int32_t>& Ids) {
  QStringList out;
  for (int32_t id : Ids) out << QString::number(id);
  return out;
}
}  // namespace

class RolesSelectCoreTest : public QObject {
  Q_OBJECT

 private slots:
  void Request() {
    // The arguments are the role ids, the user, the company and a tag that goes into the session
    // as "gtag" and not into the JSON text.
    const TRequest r = UserRolesStoreRequest({5, 7}, 101, 2, 1);
    QCOMPARE(r.Cmd, std::string("UpdateRoleUser"));
    QCOMPARE(r.Heads["json"].get<std::string>(),
             std::string(R"({"roletable":[{"roleid":5},{"roleid":7}],"userid":101,"companyid":2})"));
    QCOMPARE(r.State, 0);
    QCOMPARE(r.Session.dump(), std::string(R"({"gtag":1})"));
    // With no roles chosen the table is written as an empty array, not left out, so the request
    // can still say that the user holds none.
    QCOMPARE(UserRolesStoreRequest({}, 101, 2, 2).Heads["json"].get<std::string>(),
             std::string(R"({"roletable":[],"userid":101,"companyid":2})"));
  }

  // Each row gives the role ids stored, the ids the user thereby loses and the roles held
  // afterwards. Captions show where a held role's data comes from.
  void Stored_data() {
    QTest::addColumn<QStringList>("roles");
    QTest::addColumn<QStringList>("left");
    // Storing 5 and 7 over 5 and 6 loses 6 and brings 7 in with caption "c". Role 9 belongs to
    // company 3, so it is in neither list.
    QTest::addColumn<QStringList>("held");  // "id:caption"
    // The user holds 5 and 6 in company 2 and 9 in company 3.
    QTest::newRow("one kept, one left, one new") << QStringList{"5", "7"} << QStringList{"6"} << QStringList{"5:a", "7:c"};
    QTest::newRow("unchanged") << QStringList{"5", "6"} << QStringList{} << QStringList{"5:a", "6:b"};
    QTest::newRow("none left") << QStringList{} << QStringList{"5", "6"} << QStringList{};
    // Role 8 is not among the company's roles, so it is still held but with an empty caption.
    QTest::newRow("a role not listed") << QStringList{"8"} << QStringList{"5", "6"} << QStringList{"8:"};
  }
  void Stored() {
    QFETCH(QStringList, roles);
    QFETCH(QStringList, left);
    QFETCH(QStringList, held);
    TOrgModel m;
    std::vector<std::unique_ptr<TRole>> company, user;
    company.push_back(Role(5, "a", 2));
    company.push_back(Role(6, "b", 2));
    company.push_back(Role(7, "c", 2));
    // The user's list mixes in a role of another company and one of another user, so StoredRoles
    // has to match on both user 101 and company 2. Matching the user alone would put 9 into Left
    // in all four rows.
    user.push_back(Role(5, "a", 2, 101));
    user.push_back(Role(6, "b", 2, 101));
    user.push_back(Role(9, "x", 3, 101));
    user.push_back(Role(7, "c", 2, 102));  // another user's
    m.SetCompanyRoles(std::move(company));
    m.SetUserRoles(std::move(user));
    std::vector<int32_t> ids;
    for (const QString& r : roles) ids.push_back(r.toInt());
    const TRolesStored s = StoredRoles(m, ids, 101, 2);
    QCOMPARE(Ints(s.Left), left);
    QStringList got;
    // The held records must carry the user and company passed in. The company's own records have
    // userid 0, so role 7 can't be handed over as it stands there.
    for (const auto& r : s.Held) {
      QCOMPARE(r->userid, 101);
      QCOMPARE(r->eid, 2);
      got << QString("%1:%2").arg(r->roleid).arg(QString::fromStdString(r->caption));
    }
    // Compares in order: the held roles follow the order of the ids passed in.
    QCOMPARE(got, held);
  }
};

ORV_CORE_TEST(RolesSelectCoreTest)
#include "RolesSelectCoreTest.moc"
