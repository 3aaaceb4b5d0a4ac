// The organisation page's core: its requests and a row's details.
#include <QtTest>

#include "CoreTestRegistry.h"
#include "console/ui/core/CommonType.h"
#include "console/ui/core/OrgPageCore.h"

using namespace corlane;

// Checks how requests are put together and how an answer is laid over an employee record. Both
// sides are compared as whole texts, so an extra or reordered member fails as well as a wrong
// value.
class OrgPageCoreTest : public QObject {
  Q_OBJECT

 private slots:
  void Requests() {
    const TRequest u = DeptUsersRequest(2, "01");
    QCOMPARE(u.Cmd, std::string("GetEmployeeInfoStream"));
    QCOMPARE(u.Heads.dump(), std::string(R"({"eid":2,"dept":"01"})"));
    QCOMPARE(u.State, int(opDeptUsers));
    QCOMPARE(u.Session.dump(), std::string(R"({"eid":2,"bm":"01"})"));
    // An empty department is still written to the session as bm "", not left out.
    QCOMPARE(DeptUsersRequest(2, "").Session.dump(), std::string(R"({"eid":2,"bm":""})"));
    const TRequest d = UserDetailRequest(101, 77);
    QCOMPARE(d.Cmd, std::string("GetEmployeeInfoByID"));
    QCOMPARE(d.Heads.dump(), std::string(R"({"userid":101})"));
    // The second argument, 77, goes only into the session; the heads carry just the user id.
    QCOMPARE(d.Session.dump(), std::string(R"({"SessionID":77})"));
  }

  void Detail_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<QString>("record");  // "userid workcode sex duty mobile telphone fax mail"
    QTest::newRow("every field")
        << R"({"emp":[{"u":101,"w":"W1","sx":"男","dt":"经理","mb":"138","tp":"010","fx":"011","ml":"a@b"}]})" << true
        << "101 W1 男 经理 138 010 011 a@b";
    // A field missing from the answer is emptied rather than kept, so the six fields after W2
    // leave six spaces at the end. Only the id survives, because u is missing too and 101 stays.
    QTest::newRow("missing fields clear them, the id stays") << R"({"emp":[{"w":"W2"}]})" << true << "101 W2      ";
    // The answer counts as applied because emp is an array, even though its one element is no
    // object and changes nothing.
    QTest::newRow("not an object skipped") << R"({"emp":[5]})" << true << "101 old old old old old old old";
    // From here on there is no emp array to read: the result is false and the record must stay
    // exactly as it was.
    QTest::newRow("no emp") << R"({"e":[]})" << false << "101 old old old old old old old";
    QTest::newRow("emp not an array") << R"({"emp":{"u":1}})" << false << "101 old old old old old old old";
    QTest::newRow("unreadable") << "emp" << false << "101 old old old old old old old";
    QTest::newRow("empty") << "" << false << "101 old old old old old old old";
  }
  void Detail() {
    QFETCH(QString, body);
    QFETCH(bool, applied);
    QFETCH(QString, record);
    TEmployee e;
    e.userid = 101;
    // Filling each text with "old" beforehand lets a cleared field be told from an untouched one.
    e.workcode = e.sex = e.duty = e.mobile = e.telphone = e.fax = e.mail = "old";
    // The call has to run before the record is put together below, as it changes e in place.
    QCOMPARE(ApplyUserDetail(body.toStdString(), e), applied);
    const std::string got = std::to_string(e.userid) + " " + e.workcode + " " + e.sex + " " + e.duty + " " + e.mobile + " " +
                            e.telphone + " " + e.fax + " " + e.mail;
    QCOMPARE(QString::fromStdString(got), record);
  }
};

ORV_CORE_TEST(OrgPageCoreTest)
#include "OrgPageCoreTest.moc"
