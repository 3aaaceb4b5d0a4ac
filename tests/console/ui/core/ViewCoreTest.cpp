// The view pages' core: the packing of view rights, the save object built from an editor's
// tree (which users are sent, and the rights of members not shown in the edit), and the image
// each kind of node shows.
#include <QtTest>

#include "CoreTestRegistry.h"
#include "console/ui/core/NodeImage.h"
#include "console/ui/core/ViewRight.h"
#include "console/ui/core/ViewSave.h"

using namespace corlane;

namespace {
// Converts rights and node kinds by tables, and builds save objects from a small in-memory editor
// tree. TTree owns the records and Nodes points into them, so a test may change a record or add a
// right until it calls BuildViewSave. The saved users are then flattened to text by Users, which
// makes both the choice of users and their order visible. The save calls pass 5 as the default
// right, against which the recorded rights are weighed.
struct TTree {
  TDepartment Root, Dept, Label;
  TEmployee Placed, Member1, Member2, Member3;
  std::vector<TViewSaveNode> Nodes;
  // Rights by view and user. It starts empty, so a user has a recorded right only after a call of
  // Right or a direct entry.
  TViewRightHash Rights;

  TTree() {
    Root.viewid = 1000000100;
    Root.tag = vkView;
    Root.desc = "d";
    Dept.tag = vkDepartment;
    Dept.bm = "15";
    Dept.eid = 1;
    Dept.vid = 1000000101;
    Label.tag = vkLabel;
    Label.eid = 1;
    Label.vid = 1000000102;
    Placed.tag = vkUser;
    Placed.userid = 103;
    Placed.companyid = 1;
    Placed.vid = 1000000103;
    // The three are plain members of the department, unlike Placed, which is a node of its own
    // under the label. That difference decides who is saved without a differing right.
    for (TEmployee* m : {&Member1, &Member2, &Member3}) {
      m->tag = vkMember;
      m->companyid = 1;
    }
    Member1.userid = 101;
    Member2.userid = 102;
    Member3.userid = 104;
    // The tree in display order, the first number being the depth. The last two are the parent's
    // vid, filled in only for the user nodes, and the place among the siblings. The pointers lead
    // into this same object, so a copied TTree would still refer to the records of the first one.
    Nodes = {
        {0, viNode, &Root, nullptr, "v", 0, 1},
        {1, viNode, &Dept, nullptr, "研发部", 0, 1},
        {2, viMember, nullptr, &Member1, "张三", 1000000101, 1},
        {2, viMember, nullptr, &Member2, "李四", 1000000101, 2},
        {2, viMember, nullptr, &Member3, "赵六", 1000000101, 3},
        {1, viNode, &Label, nullptr, "标签", 0, 2},
        {2, viUser, nullptr, &Placed, "王五", 1000000102, 1},
    };
  }
  // The value repeats the user and the view of its key, as the entry for view 77 further down also
  // does.
  void Right(int32_t User, int32_t R) { Rights[ViewUserKey(Root.viewid, User)] = {User, Root.viewid, R}; }
};

QStringList Users(const TJson& Save) {
  QStringList out;
  // Each user becomes "uid:ty:rt", for example "102:0:517", in the order of the save object.
  for (const TJson& u : Save["users"])
    out << QString("%1:%2:%3").arg(JsonInt(u, "uid")).arg(JsonInt(u, "ty")).arg(JsonInt(u, "rt"));
  return out;
}
}  // namespace

class ViewCoreTest : public QObject {
  Q_OBJECT

 private slots:
  void NodeImages_data() {
    QTest::addColumn<int>("image");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("shown");
    QTest::newRow("a member") << int(viMember) << int(vkMember) << int(niUser);
    QTest::newRow("a placed user") << int(viUser) << int(vkUser) << int(niViewUser);
    QTest::newRow("loading") << int(viLoading) << 0 << int(niLoading);
    QTest::newRow("the view") << int(viNode) << int(vkView) << int(niView);
    QTest::newRow("a department in the view") << int(viNode) << int(vkDepartment) << int(niDeptClosed);
    QTest::newRow("a company in the view") << int(viNode) << int(vkCompany) << int(niCompany);
    QTest::newRow("a label") << int(viNode) << int(vkLabel) << int(niViewLabel);
    // In the organisation tree the plain kinds 1 and 2 stand for company and department; the
    // view's own kinds must lead to the same images there.
    QTest::newRow("an organisation department") << int(viDeptClosed) << 2 << int(niDeptClosed);
    QTest::newRow("a placed department, in the organisation") << int(viDeptClosed) << int(vkDepartment) << int(niDeptClosed);
    QTest::newRow("an organisation company") << int(viDeptClosed) << 1 << int(niCompany);
    QTest::newRow("a placed company, in the organisation") << int(viDeptClosed) << int(vkCompany) << int(niCompany);
  }

  void NodeImages() {
    QFETCH(int, image);
    QFETCH(int, kind);
    QFETCH(int, shown);
    QCOMPARE(int(ViewNodeImage(image, kind)), shown);
  }

  void RoleNodeImages() {
    QCOMPARE(RoleNodeImage(-1), niAllRoles);
    QCOMPARE(RoleNodeImage(-2), niAllRights);
    QCOMPARE(RoleNodeImage(-3), niRole);
    QCOMPARE(RoleNodeImage(-4), niRight);
  }

  void RightPacking_data() {
    QTest::addColumn<int>("Level");
    QTest::addColumn<bool>("Hide");
    QTest::addColumn<bool>("Disable");
    QTest::addColumn<int>("Packed");
    // The level fills the low eight bits, disabled adds 256 and hidden adds 512: 5 + 512 = 517.
    QTest::newRow("level 5, hidden") << 5 << true << false << 517;
    QTest::newRow("disabled") << 0 << false << true << 256;
    QTest::newRow("hidden and disabled") << 0 << true << true << 768;
    QTest::newRow("level 255") << 255 << false << false << 255;
    // The largest packed value: 255 + 256 + 512 = 1023.
    QTest::newRow("all") << 255 << true << true << 1023;
  }
  void RightPacking() {
    QFETCH(int, Level);
    QFETCH(bool, Hide);
    QFETCH(bool, Disable);
    QFETCH(int, Packed);
    const TViewRight r{static_cast<uint8_t>(Level), Hide, Disable};
    // Both directions are checked, so a changed bit in only one of the two functions fails here.
    QCOMPARE(ViewRightToInt(r), Packed);
    QVERIFY(IntToViewRight(Packed) == r);
  }

  void UnpackingReadsOnlyItsBits() {
    // Every bit from the eleventh up is set besides the two flags; none of them may leak into the
    // level or the flags.
    const TViewRight r = IntToViewRight(static_cast<int32_t>(0xFFFFFC00u | 768));
    QCOMPARE(int(r.Level), 0);
    QVERIFY(r.Hide && r.Disable);
    // -1 has all 32 bits set, and only the low ten survive the round trip.
    QCOMPARE(ViewRightToInt(IntToViewRight(-1)), 1023);
  }

  void SavedNodesAndUsers() {
    TTree t;
    t.Right(102, 517);  // differs from the default: sent although only a member
    t.Right(101, 5);    // equal to the default: not sent
    const TJson save = BuildViewSave(t.Nodes, t.Rights, 2, 5, 1);
    QCOMPARE(JsonInt(save, "tag"), 2);
    QCOMPARE(JsonInt(save, "vid"), 1000000100);
    QCOMPARE(JsonText(save, "n"), std::string("v"));
    QCOMPARE(JsonInt(save, "right"), 5);
    // The view itself is described by the outer object, so only the department and the label are
    // listed.
    QCOMPARE(save["depts"].size(), size_t(2));
    const TJson& dept = save["depts"][0];
    QCOMPARE(JsonText(dept, "did"), std::string("15"));
    QVERIFY(!dept.contains("vn"));  // departments go without caption
    QCOMPARE(JsonInt(dept, "ty"), -2);
    const TJson& label = save["depts"][1];
    QCOMPARE(JsonText(label, "vn"), std::string("标签"));
    QCOMPARE(JsonText(label, "did"), std::string());
    QCOMPARE(JsonInt(label, "sort"), 2);
    // 103 is sent because it is placed, with 0 as no right is recorded for it. 101 holds the
    // default and 104 has no right, so both are left out.
    QCOMPARE(Users(save), QStringList({"102:0:517", "103:-4:0"}));
    // The parent is the vid of the label, taken from the node.
    QCOMPARE(JsonInt(save["users"][1], "pid"), 1000000102);
  }

  void AUserShownTwiceWithARightIsSentOnce() {
    TTree t;
    // User 102 now has two nodes. The single entry keeps the placed type -4 instead of the
    // member's 0, and still carries the right 517.
    t.Placed.userid = 102;  // the member placed under the label as well
    t.Right(102, 517);
    const TJson save = BuildViewSave(t.Nodes, t.Rights, 2, 5, 1);
    QCOMPARE(Users(save), QStringList({"102:-4:517"}));
  }

  void RightsOfMembersNotShownAreSent() {
    TTree t;
    // The department was never expanded in this edit: its members are not in the tree.
    t.Nodes.erase(t.Nodes.begin() + 2, t.Nodes.begin() + 5);
    t.Right(101, 300);
    t.Right(104, 5);                                  // the default: nothing to keep
    // It names the same user 101, so a search by user alone could pick up 600 in place of 300.
    t.Rights[ViewUserKey(77, 101)] = {101, 77, 600};  // another view's
    const TJson save = BuildViewSave(t.Nodes, t.Rights, 2, 5, 1);
    // Rights without a node come after the users of the tree and have type 0, as shown members do.
    QCOMPARE(Users(save), QStringList({"103:-4:0", "101:0:300"}));
  }

  void DeleteObject() {
    // A deletion carries tag 3 and leaves both lists out altogether, rather than sending them
    // empty.
    const TJson del = BuildViewDelete("v", 9, 1);
    QCOMPARE(JsonInt(del, "tag"), 3);
    QCOMPARE(JsonInt(del, "right"), 0);
    QVERIFY(!del.contains("depts") && !del.contains("users"));
  }
};

ORV_CORE_TEST(ViewCoreTest)
#include "ViewCoreTest.moc"
