// The organisation model: load orders, unknown parents, keys of companies that share ids,
// moves of every kind at every level, deletions, id lists, the user directory and the tree
// items built over the records.
#include <QtTest>
#include <functional>
#include <string>

#include "CoreTestRegistry.h"
#include "base/TextUtils.h"
#include "console/ui/core/CommonObj.h"
#include "console/ui/core/OrgLoad.h"
#include "console/ui/core/OrgTreeModel.h"

using namespace corlane;

namespace {
/// Loads "eid:bm>superbm ..." (space separated, in answer order) and builds the tree.
void Load(TOrgModel& M, const std::string& Spec) {
  // Remembers the companies already added. A company enters the model at its first mention, so the
  // list order is the order of first mention in the spec.
  std::vector<int32_t> companies;
  for (const std::string& item : DelimitedToStringList(" ", Spec)) {
    if (item.empty()) continue;
    // "1:4>2" has its colon at 1 and its ">" at 3: company 1, department "4", parent "2". With
    // "1:1>" nothing follows the ">", and the parent is an empty text.
    const auto colon = item.find(':'), gt = item.find('>');
    const int32_t eid = std::stoi(item.substr(0, colon));
    if (std::find(companies.begin(), companies.end(), eid) == companies.end()) {
      companies.push_back(eid);
      AddCompanies(M, {{eid, "c" + std::to_string(eid)}});
    }
    // The id also serves as the caption, so a tree item's text names its department. The sort
    // number is 0 for each.
    AddDepartment(M, eid,
                  {item.substr(colon + 1, gt - colon - 1), item.substr(gt + 1), item.substr(colon + 1, gt - colon - 1), 0});
  }
  // The tree is built after the last item is in, which lets a spec name a child before its parent.
  TCommonObj::MemTreeInit(M);
}

// Writes a department and its children depth first: a leaf is its bare id, and a parent looks like
// "1(2(4),3)". It relies on the child lists being free of rings, since a ring would recurse
// without end.
std::string Subtree(const TDepartment* D) {
  std::string s = D->bm;
  if (D->obj.empty()) return s;
  s += "(";
  for (size_t i = 0; i < D->obj.size(); ++i) s += (i ? "," : "") + Subtree(D->obj[i]);
  return s + ")";
}

/// "eid{top(child,...),...} ..." from DepartmentTree, companies in list order.
std::string TreeText(const TOrgModel& M) {
  std::string out;
  for (const TDepartment* c : M.CompanyList) {
    out += (out.empty() ? "" : " ") + std::to_string(c->eid) + "{";
    bool first = true;
    // DepartmentTree holds the top departments of all companies in one list, so it is filtered by
    // company here. Their order within a company is kept and is part of what the tests compare.
    for (const TDepartment* d : M.DepartmentTree)
      if (d->eid == c->eid) {
        out += (first ? "" : ",") + Subtree(d);
        first = false;
      }
    out += "}";
  }
  return out;
}

/// Every department hangs in exactly one place, its superbm names that place, the indexes agree.
void CheckInvariants(const TOrgModel& M) {
  // Counts how often each department is reached from the top. The walk is a std::function because
  // a lambda needs a name to call itself.
  std::map<const TDepartment*, int> seen;
  std::function<void(const TDepartment*)> walk = [&](const TDepartment* d) {
    ++seen[d];
    for (const TDepartment* c : d->obj) {
      // On failure QCOMPARE returns from the function around it, which here is one step of the
      // walk. The failure is recorded, and the walk goes on with the remaining branches.
      QCOMPARE(c->superbm, d->bm);
      walk(c);
    }
  };
  // Equal sizes together with the lookup of each top department below show that the list and its
  // index hold the same records, with no stale key left over.
  QCOMPARE(M.DepartmentTree.size(), M.DepartmentTreeHash.size());
  for (const TDepartment* d : M.DepartmentTree) {
    QVERIFY(M.DepartmentTreeHash.at(DeptKey(*d)) == d);
    // A department may stand at the top for three reasons: its parent is unknown, its parent id is
    // empty, or it names itself as parent. With another known parent it should hang there instead.
    QVERIFY(!M.Department(d->eid, d->superbm) || d->superbm.empty() || M.Department(d->eid, d->superbm) == d);
    walk(d);
  }
  QCOMPARE(M.DepartmentList.size(), M.DepartmentHash.size());
  // A count of 0 is a department lost from the tree, 2 one that hangs in two places. Reading
  // seen[d] adds a missing entry as 0, so a lost one fails the comparison instead of throwing.
  for (const TDepartment* d : M.DepartmentList) QCOMPARE(seen[d], 1);
}

// Ends the whole test program if the department is missing, so callers may use the result without
// testing for null.
TDepartment* D(const TOrgModel& M, int32_t Eid, const std::string& Bm) {
  TDepartment* d = M.Department(Eid, Bm);
  if (!d) qFatal("no department %d/%s", Eid, Bm.c_str());
  return d;
}
}  // namespace

// Tests the organisation model from the server's arrays to the tree items shown. The helpers above
// load a compact spec, write the resulting tree as text and check that lists, indexes and parent
// links agree. Load, move and delete tests compare that text and then run the same check, so a
// change that gets the shape right but leaves an index behind still fails. The later tests cover
// users, the stream parsers and the Qt model built over the records.
class OrgModelTest : public QObject {
  Q_OBJECT

 private slots:
  void LoadOrders_data() {
    QTest::addColumn<QString>("load");
    QTest::addColumn<QString>("tree");
    QTest::newRow("parents first") << "1:1>0 1:2>1 1:3>1 1:4>2"
                                   << "1{1(2(4),3)}";
    // Siblings keep the order of the answer: 3 comes before 2, so the tree is 1(3,2(4)), unlike
    // the row above. The parent arriving last changes nothing else.
    QTest::newRow("children first") << "1:4>2 1:3>1 1:2>1 1:1>0"
                                    << "1{1(3,2(4))}";
    // Department 2 names 77, which does not exist, and becomes a top department instead of being
    // lost; its own child 3 stays below it.
    QTest::newRow("unknown parent is top level") << "1:1>0 1:2>77 1:3>2"
                                                 << "1{1,2(3)}";
    QTest::newRow("empty parent is top level") << "1:1> 1:2>1"
                                               << "1{1(2)}";
    // Parents are looked up within the company: each 6 hangs below the 5 of its own company.
    QTest::newRow("two companies share ids") << "1:5>0 1:6>5 2:5>0 2:6>5"
                                             << "1{5(6)} 2{5(6)}";
    QTest::newRow("1/15 and 11/5 stay apart") << "1:15>0 11:5>0 11:6>5 1:16>15"
                                              << "1{15(16)} 11{5(6)}";
    // Hanging 3 below itself would make a ring no walk from the top could reach. It stands at the
    // top and keeps its child 4.
    QTest::newRow("self parent is top level") << "1:3>3 1:4>3"
                                              << "1{3(4)}";
  }
  void LoadOrders() {
    QFETCH(QString, load);
    QFETCH(QString, tree);
    TOrgModel m;
    Load(m, load.toStdString());
    QCOMPARE(QString::fromStdString(TreeText(m)), tree);
    CheckInvariants(m);
  }

  // Without a separator, company 1 with department 15 and company 11 with department 5 would both
  // have the key "115". The underscore gives "1_15" and "11_5", and the employee key carries on
  // with "1_15_3".
  void Keys() {
    TOrgModel m;
    Load(m, "1:15>0 11:5>0");
    QVERIFY(m.DepartmentHash.count("1_15") && m.DepartmentHash.count("11_5"));
    QVERIFY(D(m, 1, "15") != D(m, 11, "5"));
    QCOMPARE(EmpKey(1, "15", 3), std::string("1_15_3"));
    QVERIFY(EmpKey(1, "15", 3) != EmpKey(11, "5", 3));
  }

  // Kind 1 makes the department the last child of the target, kind 2 puts it directly before the
  // target and kind 3 directly after it. A moved department takes its subtree along. Rows marked
  // false expect a refusal with the tree unchanged.
  void Move_data() {
    QTest::addColumn<QString>("load");
    QTest::addColumn<int>("moved");   // department ids of company 1
    QTest::addColumn<int>("target");  // 0: the company
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("done");
    QTest::addColumn<QString>("tree");
    const QString org = "1:1>0 1:2>1 1:3>1 1:4>1 1:5>0 1:6>5";  // 1{1(2,3,4),5(6)}
    QTest::newRow("child becomes last child of a sibling") << org << 2 << 4 << 1 << true << "1{1(3,4(2)),5(6)}";
    QTest::newRow("child to another top department") << org << 3 << 5 << 1 << true << "1{1(2,4),5(6,3)}";
    QTest::newRow("top department under a child") << org << 5 << 2 << 1 << true << "1{1(2(5(6)),3,4)}";
    QTest::newRow("child to the company") << org << 6 << 0 << 1 << true << "1{1(2,3,4),5,6}";
    // Department 1 is at the top already, yet the move is carried out: it is taken out and
    // appended, so it ends up behind 5.
    QTest::newRow("top department to the company") << org << 1 << 0 << 1 << true << "1{5(6),1(2,3,4)}";
    QTest::newRow("before a sibling") << org << 4 << 2 << 2 << true << "1{1(4,2,3),5(6)}";
    QTest::newRow("after the second to last") << org << 2 << 3 << 3 << true << "1{1(3,2,4),5(6)}";
    QTest::newRow("after the last") << org << 2 << 4 << 3 << true << "1{1(3,4,2),5(6)}";
    // The level changes along with the place: 6 leaves 5 and becomes a top department, because its
    // new neighbour 1 is one.
    QTest::newRow("child before a top department") << org << 6 << 1 << 2 << true << "1{6,1(2,3,4),5}";
    QTest::newRow("child after a top department") << org << 3 << 1 << 3 << true << "1{1(2,4),3,5(6)}";
    QTest::newRow("top before a child") << org << 5 << 3 << 2 << true << "1{1(2,5(6),3,4)}";
    QTest::newRow("top after a top") << org << 1 << 5 << 3 << true << "1{5(6),1(2,3,4)}";
    QTest::newRow("onto itself") << org << 1 << 1 << 1 << false << "1{1(2,3,4),5(6)}";
    // Putting 5 below its own child 6 would cut both off from the top as a ring, so the move is
    // refused.
    QTest::newRow("into its own subtree") << org << 5 << 6 << 1 << false << "1{1(2,3,4),5(6)}";
    // The company is the root, with no place before it where a department could stand.
    QTest::newRow("before the company") << org << 2 << 0 << 2 << false << "1{1(2,3,4),5(6)}";
  }
  void Move() {
    QFETCH(QString, load);
    QFETCH(int, moved);
    QFETCH(int, target);
    QFETCH(int, kind);
    QFETCH(bool, done);
    QFETCH(QString, tree);
    TOrgModel m;
    Load(m, load.toStdString());
    TDepartment* mv = D(m, 1, std::to_string(moved));
    // Target 0 stands for the company's own record, which has the same type as a department and
    // can be passed in its place.
    TDepartment* t = target ? D(m, 1, std::to_string(target)) : m.Company(1);
    // The old parent's key is taken from the record while its superbm still names the old parent;
    // the arguments are evaluated before the move changes it.
    QCOMPARE(TCommonObj::MoveNodeToDest(m, t, mv, kind, ParentKey(*mv)), done);
    QCOMPARE(QString::fromStdString(TreeText(m)), tree);
    CheckInvariants(m);
  }

  // Kind 1 removes one department and hands its children to its parent, kind 2 removes the whole
  // subtree. Nine departments are loaded. Deleting 3 with kind 1 leaves 8; with kind 2 it takes 7,
  // 8 and 9 along and leaves 5. The subtree of 1 has seven departments and leaves 2.
  void Delete_data() {
    QTest::addColumn<int>("dept");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("tree");
    QTest::addColumn<int>("left");
    // 1{1(2,3(7,8,9),4),5(6)}
    QTest::newRow("keep three children") << 3 << 1 << "成功"
                                         << "1{1(2,4,7,8,9),5(6)}" << 8;
    // The parent here is the company, so child 6 turns into a top department.
    QTest::newRow("keep children of a top department") << 5 << 1 << "成功"
                                                       << "1{1(2,3(7,8,9),4),6}" << 8;
    QTest::newRow("subtree") << 3 << 2 << "成功"
                             << "1{1(2,4),5(6)}" << 5;
    QTest::newRow("top subtree") << 1 << 2 << "成功"
                                 << "1{5(6)}" << 2;
    QTest::newRow("leaf") << 9 << 2 << "成功"
                          << "1{1(2,3(7,8),4),5(6)}" << 8;
  }
  void Delete() {
    QFETCH(int, dept);
    QFETCH(int, kind);
    QFETCH(QString, result);
    QFETCH(QString, tree);
    QFETCH(int, left);
    TOrgModel m;
    Load(m, "1:1>0 1:2>1 1:3>1 1:4>1 1:5>0 1:6>5 1:7>3 1:8>3 1:9>3");
    QCOMPARE(QString::fromStdString(TCommonObj::DeleteMemTree(m, D(m, 1, std::to_string(dept)), kind)), result);
    QCOMPARE(QString::fromStdString(TreeText(m)), tree);
    QCOMPARE(static_cast<int>(m.DepartmentList.size()), left);
    CheckInvariants(m);
  }

  void DeleteUnknownAndFreed() {
    TOrgModel m;
    Load(m, "1:1>0 1:2>1");
    TDepartment* two = D(m, 1, "2");
    // The number is read while the record still lives. After the deletion the pointer may no
    // longer be followed, and the lookup by number is how a holder finds out that the record is
    // gone.
    const int32_t ref = two->Ref();
    QVERIFY(RecordByRef<TDepartment>(ref) == two);
    QCOMPARE(TCommonObj::DeleteMemTree(m, two, dkSubtree), std::string("成功"));
    QVERIFY(!RecordByRef<TDepartment>(ref));  // a late answer for it finds nothing
    // This record was made by the model but not placed in the tree or found under its key, so
    // deleting it reports "失败".
    TDepartment* stranger = m.NewDepartment();
    stranger->eid = 1;
    stranger->bm = "44";
    QCOMPARE(TCommonObj::DeleteMemTree(m, stranger, dkSubtree), std::string("失败"));
  }

  // The tree is 1(2,4(7,9)). Children are listed from the last to the first, each followed by its
  // own: 1 gives 4, then 9 and 7, then 2. The department itself is left out, except for a leaf,
  // which gives its own id.
  void IdList_data() {
    QTest::addColumn<int>("dept");
    QTest::addColumn<QString>("ids");
    QTest::newRow("children from the last") << 4 << "9,7";
    QTest::newRow("leaf") << 9 << "9";
    QTest::newRow("grandchildren after their parent") << 1 << "4,9,7,2";
  }
  void IdList() {
    QFETCH(int, dept);
    QFETCH(QString, ids);
    TOrgModel m;
    Load(m, "1:1>0 1:2>1 1:4>1 1:7>4 1:9>4");
    QCOMPARE(QString::fromStdString(TCommonObj::GetMemTreeDeptIDList(m, D(m, 1, std::to_string(dept)))), ids);
  }

  // A user in several companies has one entry in UserList and one for each membership in
  // CompanyUserList. User 7 belongs to companies 1 and 2 and user 8 to company 1: two users, three
  // memberships. The empty answer for company 3 adds nothing.
  void UserDirectory() {
    TOrgModel m;
    GetUserInfoStreamRespon(m, R"([{"id":7,"um":"li","rm":"李"},{"id":8,"um":"wang","rm":"王"}])", 1);
    GetUserInfoStreamRespon(m, R"([{"id":7,"um":"li","rm":"李"}])", 2);
    GetUserInfoStreamRespon(m, "", 3);
    QCOMPARE(m.UserList.size(), size_t(2));
    QCOMPARE(m.CompanyUserList.size(), size_t(3));
    QVERIFY(m.CompanyUserHash.count("2_7"));
    // Removes the user from the directory and from both companies, which leaves just user 8 and
    // the key "1_8".
    TCommonObj::DelUserFromEmp(m, 7);
    QCOMPARE(m.UserList.size(), size_t(1));
    QCOMPARE(m.CompanyUserList.size(), size_t(1));
    QVERIFY(!m.CompanyUserHash.count("1_7") && !m.CompanyUserHash.count("2_7"));
    // Many at once: exactly those leave both lists and their indexes.
    GetUserInfoStreamRespon(m, R"([{"id":7,"um":"li","rm":"李"},{"id":9,"um":"zhao","rm":"赵"}])", 2);
    GetUserInfoStreamRespon(m, R"([{"id":10,"um":"qian","rm":"钱"}])", 3);
    // Before this call there are users 8, 7, 9 and 10 with one membership each. The repeated 9 and
    // the unknown 42 must do no harm, and 8 and 10 have to stay in the lists and both indexes.
    TCommonObj::DelUsersFromEmp(m, {7, 9, 9, 42});
    QCOMPARE(m.UserList.size(), size_t(2));
    QVERIFY(m.UserHash.count("8") && m.UserHash.count("10") && !m.UserHash.count("7") && !m.UserHash.count("9"));
    QCOMPARE(m.CompanyUserList.size(), size_t(2));
    QVERIFY(m.CompanyUserHash.count("1_8") && m.CompanyUserHash.count("3_10") && m.CompanyUserHash.size() == 2);
  }

  void Parsers() {
    TOrgModel m;
    GetCompanyInfoByeidResponse(m, R"({"company":[{"id":1,"cn":"甲"},{"id":11,"cn":"乙"}]})");
    // A blank answer adds no company and keeps the two loaded before.
    GetCompanyInfoByeidResponse(m, "  ");
    QCOMPARE(m.CompanyList.size(), size_t(2));
    QCOMPARE(m.CompanyList[1]->tag, 1);
    std::vector<int> gauge;
    GetDepartmentInfoStreamResp(
        m,
        R"([{"deptid":"5","superid":"0","caption":"研发","sortnum":2},{"deptid":"5","superid":"0","caption":"dup","sortnum":3}])",
        11, [&](int v) { gauge.push_back(v); });
    // Both elements have the id "5", and the first one wins: the name and the sort number 2 stay
    // those of "研发", and the duplicate makes no second record.
    QCOMPARE(m.DepartmentList.size(), size_t(1));
    QCOMPARE(D(m, 11, "5")->name, std::string("研发"));
    QCOMPARE(D(m, 11, "5")->sortnumber, 2);
    // The gauge starts at 0 and ends at 100. The steps between are left open.
    QCOMPARE(gauge.front(), 0);
    QCOMPARE(gauge.back(), 100);
    // An unreadable answer leaves the departments already loaded untouched.
    GetDepartmentInfoStreamResp(m, "not json", 1);
    QCOMPARE(m.DepartmentList.size(), size_t(1));
  }

  // The load's arrays as rows: what each answer gives, in one line per parser.
  void StreamRows_data() {
    // One text goes through three parsers, each taking the fields it knows. A user row is
    // id|um|rm, a department row deptid|superid|caption|sortnum and an employee row id|sort|um|rm;
    // rows are joined by semicolons.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("users");
    QTest::addColumn<QString>("depts");
    QTest::addColumn<QString>("emps");
    QTest::newRow("plain")
        << R"([{"id":7,"um":"li","rm":"\u674e","deptid":"5","superid":"0","caption":"c","sortnum":2,"sort":3}])"
        << "7|li|李"
        << "5|0|c|2"
        << "7|3|li|李";
    // Values are converted, not refused: " 12 " becomes 12, the number 5 becomes "5", null an
    // empty text, "x" as a number 0, and 2.9 is cut to 2.
    QTest::newRow("numbers as text and text as numbers")
        << R"([{"id":" 12 ","um":5,"rm":null,"deptid":15,"superid":-1,"sortnum":"x","sort":2.9}])"
        << "12|5|"
        << "15|-1||0"
        << "12|2|5|";
    // An object where an id belongs gives 0, while in a text field arrays and objects keep their
    // compact JSON form. 1e2 is read as 100.
    QTest::newRow("nested values are their JSON text")
        << R"([{"id":{"a":[1,{"b":2}]},"um":[1,2],"rm":{"x":"y"},"caption":true,"sortnum":1e2}])"
        << R"(0|[1,2]|{"x":"y"})"
        << R"(||true|100)"
        << R"(0|0|[1,2]|{"x":"y"})";
    QTest::newRow("a repeated name keeps the later value") << R"([{"id":1,"id":2,"um":"a","um":"b"}])"
                                                           << "2|b|"
                                                           << "|||0"
                                                           << "2|0|b|";
    // Of seven elements two are objects, so two rows remain. The empty object still makes a row of
    // defaults, and the object inside the inner array is not picked up.
    QTest::newRow("elements that are not objects are skipped") << R"([1,"x",null,[{"id":9}],{"id":3},[],{}])"
                                                               << "3||;0||"
                                                               << "|||0;|||0"
                                                               << "3|0||;0|0||";
    QTest::newRow("empty array") << "[]"
                                 << ""
                                 << ""
                                 << "";
    QTest::newRow("blank") << " \r\n"
                           << ""
                           << ""
                           << "";
    QTest::newRow("not JSON") << "not json"
                              << ""
                              << ""
                              << "";
    // Two elements are complete before the break, but none is returned: a text that does not parse
    // to its end gives no rows, so half an answer is not mistaken for a short one.
    QTest::newRow("cut short") << R"([{"id":1},{"id":2},{"id")"
                               << ""
                               << ""
                               << "";
    QTest::newRow("trailing bytes") << R"([{"id":1}] x)"
                                    << ""
                                    << ""
                                    << "";
    QTest::newRow("an object") << R"({"id":1})"
                               << ""
                               << ""
                               << "";
    QTest::newRow("a number") << "12"
                              << ""
                              << ""
                              << "";
  }
  void StreamRows() {
    QFETCH(QString, text);
    QFETCH(QString, users);
    QFETCH(QString, depts);
    QFETCH(QString, emps);
    const std::string t = text.toStdString();
    // Generic over the item type, so the three parsers share it. The second argument turns one
    // item into its row.
    auto join = [](const auto& Items, auto Line) {
      QStringList rows;
      for (const auto& i : Items) rows << QString::fromStdString(Line(i));
      return rows.join(';');
    };
    const auto n = [](int32_t v) { return std::to_string(v); };
    QCOMPARE(join(ParseUsersStream(t), [&](const TUserItem& u) { return n(u.id) + "|" + u.um + "|" + u.rm; }), users);
    QCOMPARE(join(ParseDepartmentStream(t),
                  [&](const TDeptItem& d) { return d.deptid + "|" + d.superid + "|" + d.caption + "|" + n(d.sortnum); }),
             depts);
    QCOMPARE(join(ParseEmployeeStream(t), [&](const TEmpItem& e) { return n(e.id) + "|" + n(e.sort) + "|" + e.um + "|" + e.rm; }),
             emps);
  }

  // Builds the Qt model for every company with 0, or for one company by its id, and looks items up
  // by the same keys as the records. Later it builds over a second organisation and deletes a
  // record behind the item's back.
  void TreeItems() {
    TOrgModel m;
    Load(m, "1:15>0 1:16>15 11:5>0");
    m.CompanyList[0]->name = "甲";
    TOrgTreeModel all, one;
    all.MemBuildTree(m, 0);
    QCOMPARE(all.rowCount(), 2);
    // With two companies at the root there is no single one to expand; the one-company model
    // further down returns true.
    QVERIFY(!all.ExpandSingle());
    QCOMPARE(all.index(0, 0).data().toString(), QString("甲[1]"));
    const QModelIndex sixteen = all.GetNodeByKey("1_16");
    QCOMPARE(sixteen.data().toString(), QString("16"));
    QCOMPARE(all.parent(sixteen).data().toString(), QString("15"));
    QCOMPARE(all.GetNodeByKey("11").data().toString(), QString("c11[11]"));
    // "115" is what company 1 with department 15 or company 11 with department 5 would give if the
    // key had no separator, and it must match nothing.
    QVERIFY(!all.GetNodeByKey("115").isValid());
    // The path starts at the top department, 15, and leaves the company out.
    QCOMPARE(QString::fromStdString(all.PathText(sixteen)), QString("15->16"));
    QVERIFY(all.Record(sixteen) == D(m, 1, "16"));
    one.MemBuildTree(m, 11);
    QCOMPARE(one.rowCount(), 1);
    QCOMPARE(one.rowCount(one.index(0, 0)), 1);
    TOrgModel single;
    Load(single, "3:1>0");
    one.MemBuildTree(single, 0);
    QVERIFY(one.ExpandSingle());
    // The tree model is not rebuilt after this deletion, so its item for department 1 is still
    // there. Asking it for its record has to give null and not a pointer to freed memory.
    TCommonObj::DeleteMemTree(single, D(single, 3, "1"), dkSubtree);
    QVERIFY(!one.Record(one.index(0, 0, one.index(0, 0))));  // the item of a freed record
  }
};

ORV_CORE_TEST(OrgModelTest)
#include "OrgModelTest.moc"
