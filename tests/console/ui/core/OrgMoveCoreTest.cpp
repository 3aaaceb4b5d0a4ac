// The organisation tree's moves: which drops move a department where, the name rule, the new
// order and the requests.
#include <QtTest>

#include "CoreTestRegistry.h"
#include "console/ui/core/CommonObj.h"
#include "console/ui/core/OrgLoad.h"
#include "console/ui/core/OrgModel.h"
#include "console/ui/core/OrgMoveCore.h"

using namespace corlane;

namespace {
/// Company 2 "c": 01 "A" (holding 0101 "B"), 02 "B", 03 "C"; company 3 "d": 01 "E".
void Load(TOrgModel& M) {
  // Both companies own a department 01, so a department id is unique only within its company. That
  // is why the keys used below put the company id in front.
  AddCompanies(M, {{2, "c"}, {3, "d"}});
  // The parent 01 stands before its child 0101 in this list, and MemTreeInit runs only once both
  // companies are filled.
  for (const TDeptItem& d :
       std::vector<TDeptItem>{{"01", "", "A", 1}, {"02", "", "B", 2}, {"03", "", "C", 3}, {"0101", "01", "B", 1}})
    AddDepartment(M, 2, d);
  AddDepartment(M, 3, {"01", "", "E", 1});
  TCommonObj::MemTreeInit(M);
}

// Turns a key into a node: "2" has no underscore and gives the company, "2_0101" gives department
// 0101 of company 2. Callers dereference the result at once, so a key must name something Load put
// in.
TDepartment* Node(TOrgModel& M, const QString& Key) {
  const QStringList parts = Key.split('_');
  return parts.size() == 1 ? M.Company(parts[0].toInt()) : M.Department(parts[0].toInt(), parts[1].toStdString());
}
}  // namespace

// Qt Test runs each private slot as a test. A slot named X_data fills the table whose rows are
// then fed one by one to X, which reads them back with QFETCH by column name, so names and types
// must agree on both sides.
class OrgMoveCoreTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row names the node moved, the node it is dropped on and how. The expected parent is the
  // drop node itself for mkLastChild, and the drop node's parent for mkBefore and mkAfter.
  void Destination_data() {
    QTest::addColumn<QString>("moved");
    QTest::addColumn<QString>("drop");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("parent");  // "": no move
    QTest::newRow("child of another") << "2_03"
                                      << "2_02" << int(mkLastChild) << "2_02";
    QTest::newRow("child of its own parent") << "2_0101"
                                             << "2_01" << int(mkLastChild) << "";
    QTest::newRow("onto the company") << "2_0101"
                                      << "2" << int(mkLastChild) << "2";
    // 0101 leaves 01 here: its new neighbour 02 is a top department, so the new parent is company
    // 2.
    QTest::newRow("before a top department") << "2_0101"
                                             << "2_02" << int(mkBefore) << "2";
    // 01 already stands directly before 02, so the drop would change nothing and counts as no
    // move. The next row is the mirror case.
    QTest::newRow("before its next sibling") << "2_01"
                                             << "2_02" << int(mkBefore) << "";
    QTest::newRow("after its previous sibling") << "2_02"
                                                << "2_01" << int(mkAfter) << "";
    // The parent stays company 2, yet this is a move: 02 lies between 01 and 03, so the order
    // changes. Keeping the same parent is therefore not enough to refuse a drop.
    QTest::newRow("after a later sibling") << "2_01"
                                           << "2_03" << int(mkAfter) << "2";
    // A place beside a company would lie outside every company, so only a drop onto the company
    // can be accepted.
    QTest::newRow("before the company") << "2_01"
                                        << "2" << int(mkBefore) << "";
    QTest::newRow("onto itself") << "2_01"
                                 << "2_01" << int(mkLastChild) << "";
    QTest::newRow("into another company") << "2_01"
                                          << "3_01" << int(mkLastChild) << "";
    QTest::newRow("a company moved") << "2"
                                     << "2_01" << int(mkLastChild) << "";
    // The same two nodes as in the first row, which is accepted; only the kind differs, so the
    // refusal comes from the kind alone.
    QTest::newRow("an unknown kind") << "2_03"
                                     << "2_02" << 9 << "";
  }
  void Destination() {
    QFETCH(QString, moved);
    QFETCH(QString, drop);
    QFETCH(int, kind);
    QFETCH(QString, parent);
    TOrgModel m;
    Load(m);
    const TDepartment* p = MoveDestination(m, *Node(m, moved), *Node(m, drop), kind);
    // Compares addresses, not ids: the result has to be the very node held by this model, or null
    // for a refused drop.
    QCOMPARE(p, parent.isEmpty() ? nullptr : Node(m, parent));
  }

  void Names() {
    TOrgModel m;
    Load(m);
    // 0101 "B" can't go to the top, where 02 "B" is; 03 "C" may go under 01.
    const auto r = MoveNameRefusal(m, *Node(m, "2_0101"), *Node(m, "2"));
    // QVERIFY leaves the slot when it fails, so the dereference below happens only with a text
    // present.
    QVERIFY(r);
    QCOMPARE(QString::fromStdString(*r),
             QString::fromUtf8("移动部门失败！\n\r\n\r您要将 'B' 部门移动到 'c'\n\r\n\r下面，相同的部门名称:'B' 已经存在！"));
    // The only child of 01 is "B", so "C" meets no equal name there.
    QVERIFY(!MoveNameRefusal(m, *Node(m, "2_03"), *Node(m, "2_01")));
    // 02 already is a child of the company, so the children searched include the moved node with
    // its own name. It has to be passed over, or reordering among siblings would be refused each
    // time. The other "B", 0101, is no direct child of the company and does not count.
    QVERIFY(!MoveNameRefusal(m, *Node(m, "2_02"), *Node(m, "2")));  // itself is no clash
  }

  // The tops start as 01,02,03. The moved department is taken out first and then put beside the
  // drop node: 01 after 03 leaves 02,03 and gives 02,03,01.
  void Order_data() {
    QTest::addColumn<QString>("moved");
    QTest::addColumn<QString>("drop");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("order");
    QTest::newRow("last before the first") << "03"
                                           << "01" << int(mkBefore) << "03,01,02";
    QTest::newRow("first after the last") << "01"
                                          << "03" << int(mkAfter) << "02,03,01";
    QTest::newRow("first after the middle") << "01"
                                            << "02" << int(mkAfter) << "02,01,03";
    // 0101 is not among the tops, so nothing is taken out and the list grows to four.
    QTest::newRow("from elsewhere") << "0101"
                                    << "02" << int(mkBefore) << "01,0101,02,03";
  }
  void Order() {
    QFETCH(QString, moved);
    QFETCH(QString, drop);
    QFETCH(int, kind);
    QFETCH(QString, order);
    TOrgModel m;
    Load(m);
    // Holds the children before the move; PlacedOrder works out the new order as text from this
    // list.
    const std::vector<TDepartment*> tops = MoveChildren(m, m.Company(2));
    QCOMPARE(QString::fromStdString(PlacedOrder(tops, Node(m, "2_" + moved), Node(m, "2_" + drop), kind)), order);
  }

  void Requests() {
    TOrgModel m;
    Load(m);
    TDepartment* a1 = Node(m, "2_0101");
    TDepartment* c = Node(m, "2_03");
    // As a child, the moved department gets the drop node's own id as superdept.
    const TRequest child = DeptMoveRequest(*c, *a1, mkLastChild);
    QCOMPARE(child.Cmd, std::string("DepartmentEdit"));
    // Comparing the dumped text also fixes the order of the members and whether a value is a
    // number or a quoted text.
    QCOMPARE(child.Heads.dump(), std::string(R"({"dept":"03","name":"C","superdept":"0101","eid":2})"));
    QCOMPARE(child.State, int(msDeptChild));
    // The session carries the references of both nodes, the moved one in aorgdata and the drop
    // node in aData.
    QCOMPARE(JsonInt(child.Session, "aorgdata"), c->Ref());
    QCOMPARE(JsonInt(child.Session, "aData"), a1->Ref());
    // The skey fits the company id, an underscore and the old parent's id: 03 was a top
    // department, so nothing follows the underscore. For 0101 below, the old parent 01 gives
    // "2_01".
    QCOMPARE(JsonText(child.Session, "skey"), std::string("2_"));
    // Beside a node, superdept is the parent of that node. 03 is a top department, so it is empty,
    // although 0101 itself came from 01.
    const TRequest place = DeptMoveRequest(*a1, *c, mkAfter);
    QCOMPARE(place.Heads.dump(), std::string(R"({"dept":"0101","name":"B","superdept":"","eid":2})"));
    QCOMPARE(place.State, int(msDeptPlace));
    QCOMPARE(JsonText(place.Session, "skey"), std::string("2_01"));
    QCOMPARE(DeptOrderRequest(2, "01", "0101", msUnobserved).Heads.dump(),
             std::string(R"({"eid":2,"superdept":"01","deptlist":"0101","tag":0})"));
    // For a cut, eid holds the source company 2, while tag and neweid hold the target company 3.
    // Source and target department are both 01 here, so the ids of the departments cannot show
    // which is which.
    const TRequest cut = UsersMoveRequest(true, "101,102", 2, "01", *Node(m, "3_01"));
    QCOMPARE(cut.Heads.dump(),
             std::string(R"({"eid":"2","userid":"101,102","dept":"01","sort":0,"tag":"3","newdept":"01","neweid":3})"));
    QCOMPARE(cut.State, int(msUserCut));
    // For a copy, eid is already the target company 3, tag is "1" and newdept stays empty; the
    // source company 2 does not appear in the heads.
    const TRequest copy = UsersMoveRequest(false, "101", 2, "01", *Node(m, "3_01"));
    QCOMPARE(copy.Heads.dump(),
             std::string(R"({"eid":"3","userid":"101","dept":"01","sort":0,"tag":"1","newdept":"","neweid":3})"));
    QCOMPARE(copy.State, int(msUserCopy));
    QCOMPARE(JsonText(copy.Session, "dept"), std::string("01"));
  }
};

// The class is defined in a .cpp, so the moc output for its Q_OBJECT has to be included at the
// end, after the definition.
ORV_CORE_TEST(OrgMoveCoreTest)
#include "OrgMoveCoreTest.moc"
