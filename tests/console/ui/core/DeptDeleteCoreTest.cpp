// The department deletion's core: its requests, the subtree answer and when a department may
// go alone.
#include <QtTest>

#include "CoreTestRegistry.h"
#include "console/ui/core/CommonObj.h"
#include "console/ui/core/DeptDeleteCore.h"
#include "console/ui/core/OrgLoad.h"
#include "console/ui/core/OrgModel.h"

using namespace corlane;

namespace {
// Checks the three steps of a department deletion without a server: building the requests, reading
// the answer that lists deleted and shared users, and deciding whether a department may go while
// its children move up. Requests are compared as one line of text from Dump, so key order and the
// type of each value count. The last step works on a model filled by Load, whose repeated names
// provide both clashing and free cases.
QString Dump(const TRequest& R) {
  return QString::fromStdString(R.Cmd + " " + R.Heads.dump() + " " + std::to_string(R.State) + " " + R.Session.dump());
}

/// Company 2: 01 "A" with 0101 "X" and 0102 "Y"; 02 "X"; 03 "B" with 0301 "Z" (holding 030101
/// "A") and 0302 "A".
void Load(TOrgModel& M) {
  AddCompanies(M, {{2, "c"}});
  // Names repeat on purpose. "A" is at 01, 030101 and 0302, so moving 030101 up under 03 meets a
  // sibling of the same name, while "X" at 0101 and 02 repeats under different parents.
  for (const TDeptItem& d : std::vector<TDeptItem>{{"01", "", "A", 1},
                                                   {"0101", "01", "X", 1},
                                                   {"0102", "01", "Y", 2},
                                                   {"02", "", "X", 2},
                                                   {"03", "", "B", 3},
                                                   {"0301", "03", "Z", 1},
                                                   {"030101", "0301", "A", 1},
                                                   {"0302", "03", "A", 2}})
    AddDepartment(M, 2, d);
  TCommonObj::MemTreeInit(M);
}
}  // namespace

class DeptDeleteCoreTest : public QObject {
  Q_OBJECT

 private slots:
  void Requests_data() {
    QTest::addColumn<QString>("got");
    QTest::addColumn<QString>("want");
    // desdept is the parent that receives the children and sourdept the department that goes. The
    // session's tag tells the two deletions apart: 1 here, 2 for the whole subtree.
    QTest::newRow("only the department")
        << Dump(DeptMoveUpRequest(2, "03", "0301"))
        << R"(DepartmentIdUpdate {"eid":2,"desdept":"03","sourdept":"0301"} 0 {"tag":1,"eid":2,"bm":"0301"})";
    // The list of ids includes the department itself, which is named again as sourdept.
    QTest::newRow("everything below")
        << Dump(DeptSubtreeDeleteRequest(2, "01,0101,0102", "01"))
        << R"(DepartmentIdDelete {"eid":2,"desdept":"01,0101,0102","sourdept":"01"} 1 {"tag":2,"eid":2,"bm":"01"})";
    QTest::newRow("shared users") << Dump(DeptUsersDeleteRequest(2, {101, 102}))
                                  << R"(DeptEmpByUserListDelete {"eid":2,"userlist":"101,102"} 2 null)";
  }
  void Requests() {
    QFETCH(QString, got);
    QFETCH(QString, want);
    QCOMPARE(got, want);
  }

  void Subtree_data() {
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<QString>("shared");  // "id:name"
    // A shared user comes as an id, a colon and the name in base64: YQ== is "a" and Yg== is "b".
    QTest::newRow("both lists") << R"({"result":"成功","deluser":"101,102","muluser":"103:YQ==,104:Yg=="})" << true << "101,102"
                                << "103:a,104:b";
    QTest::newRow("nobody") << R"({"result":"成功"})" << true << ""
                            << "";
    // Of ",101,,x,12y" only 101 remains: empty entries are skipped, and "12y" is refused as a
    // whole instead of being read as 12. "zz" is dropped despite its readable name, while 105 is
    // kept without a name.
    QTest::newRow("empty entries, bad ids") << R"({"result":"成功","deluser":",101,,x,12y","muluser":"zz:YQ==,105"})" << true
                                            << "101"
                                            << "105:";
    // A name that can't be decoded does not cost the user its entry: the id stays, with an empty
    // name.
    QTest::newRow("a name not in base64") << R"({"result":"成功","muluser":"106:!!"})" << true << ""
                                          << "106:";
    QTest::newRow("refused") << R"({"result":"失败"})" << false << ""
                             << "";
    // An answer that is not JSON has to end as not Ok with empty lists, not as an exception.
    QTest::newRow("plain text") << "部门不存在" << false << ""
                                << "";
    QTest::newRow("empty") << "" << false << ""
                           << "";
  }
  void Subtree() {
    QFETCH(QString, result);
    QFETCH(bool, ok);
    QFETCH(QString, deleted);
    QFETCH(QString, shared);
    const TSubtreeDeleted d = ParseSubtreeDeleted(result.toStdString());
    QCOMPARE(d.Ok, ok);
    QStringList del, mul;
    for (int32_t id : d.Deleted) del << QString::number(id);
    for (const auto& [id, name] : d.Shared) mul << QString("%1:%2").arg(id).arg(QString::fromStdString(name));
    QCOMPARE(del.join(','), deleted);
    QCOMPARE(mul.join(','), shared);
  }

  void Alone_data() {
    QTest::addColumn<QString>("bm");
    QTest::addColumn<int>("verdict");  // 0 may go, 1 silent refusal, 2 refusal with a text
    // 01 has children but no parent to take them, so it is refused with an empty text.
    QTest::newRow("children move up to the top: no parent") << "01" << 1;
    QTest::newRow("a leaf") << "0102" << 0;
    // Its child 030101 "A" would land beside 0302 "A" under 03.
    QTest::newRow("a child's name taken under the parent") << "0301" << 2;
    QTest::newRow("children free under the parent") << "030101" << 0;
  }
  void Alone() {
    QFETCH(QString, bm);
    QFETCH(int, verdict);
    TOrgModel m;
    Load(m);
    const TDepartment* d = m.Department(2, bm.toStdString());
    QVERIFY(d);
    // A top department has an empty superbm, and null is passed as its parent.
    const auto r = KeepChildrenRefusal(*d, d->superbm.empty() ? nullptr : m.Department(2, d->superbm));
    // No value means it may go, an empty text is the silent refusal, and any other text is a
    // refusal to show.
    QCOMPARE(!r ? 0 : r->empty() ? 1 : 2, verdict);
  }

  void NameClash() {
    TOrgModel m;
    Load(m);
    // 0301 "Z"'s child "A" moving under 03 "B", where an "A" already is.
    const auto r = KeepChildrenRefusal(*m.Department(2, "0301"), m.Department(2, "03"));
    QVERIFY(r);
    // The text is compared exactly, including the order of its line-break characters. It names the
    // department, the target and the clashing child.
    QCOMPARE(QString::fromStdString(*r), QString::fromUtf8("删除部门失败！\n\r\n\r您要将 'Z'下的子部门移动到 'B'\n\r\n\r下面，"
                                                           "相同的部门名称:'A' 已经存在！"));
    // 01 "A"'s children "X" and "Y" are free under 0302 "A" (no children).
    QVERIFY(!KeepChildrenRefusal(*m.Department(2, "01"), m.Department(2, "0302")));
  }
};

ORV_CORE_TEST(DeptDeleteCoreTest)
#include "DeptDeleteCoreTest.moc"
