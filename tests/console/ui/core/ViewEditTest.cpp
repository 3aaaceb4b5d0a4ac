// The view editor's rules without widgets: the subtree rule of departments, what an add, a
// move or a label is refused with, what a drop offers, the detail arranged as a tree, the
// members of a department's answer and the request that asks for them.
#include <QtTest>
#include <functional>
#include <map>
#include <memory>

#include "CoreTestRegistry.h"
#include "console/net/IMHttpTask.h"
#include "console/net/NetWorkStartup.h"
#include "console/ui/core/OrgLoad.h"
#include "console/ui/core/ViewEdit.h"

using namespace corlane;

namespace {
/// Company 1: 15 { 16 { 17 } }, 20, and 30 and 31 naming each other as parents (bad data);
/// company 2: 15. Users 101 "张三" and 102 "李四" in the directory.
struct TOrg {
  // Each test that needs a directory builds its own, so nothing a test does to the model reaches
  // the next one.
  TOrgModel M;
  TOrg() {
    // Department 15 exists in both companies, so an id identifies a department only together with
    // its company.
    AddCompanies(M, {{1, "甲"}, {2, "乙"}});
    for (const auto& [eid, id, parent] : std::vector<std::tuple<int, std::string, std::string>>{
             {1, "15", ""}, {1, "16", "15"}, {1, "17", "16"}, {1, "20", ""}, {1, "30", "31"}, {1, "31", "30"}, {2, "15", ""}})
      AddDepartment(M, eid, {id, parent, "d" + id, 0});
    // Only these two users are known to the directory. Tests use them to see names filled in from
    // it where an answer carries just an id.
    AddCompanyUser(M, 1, {101, "zhang", "张三"});
    AddCompanyUser(M, 1, {102, "li", "李四"});
  }
};

/// View node records by name: "1:15" a department, "1:" a company, "label", "view".
struct TNodes {
  // A std::map keeps its elements in place while others are added, so the record pointers held by
  // nodes stay valid as long as this object lives. A vector would move the records when it grows.
  std::map<std::string, TDepartment> Depts;
  std::map<int, TEmployee> Users;

  const TDepartment* Dept(const std::string& Name) {
    // The record is filled only when its name is first asked for. Later calls return the same
    // address, so a source and an ancestor of the same name share one record.
    auto [it, added] = Depts.try_emplace(Name);
    TDepartment& d = it->second;
    if (added) {
      // These two have no department id; bm stays empty and only the tag tells them apart from a
      // company.
      if (Name == "label" || Name == "view") {
        d.tag = Name == "label" ? vkLabel : vkView;
        d.eid = 1;
      } else {
        const size_t colon = Name.find(':');
        // "1:15" gives company 1 and bm "15", while "1:" gives company 1 and an empty bm, which
        // makes it a company node. The part before the colon must be a number, as std::stoi throws
        // otherwise.
        d.eid = std::stoi(Name.substr(0, colon));
        d.bm = Name.substr(colon + 1);
        d.tag = d.bm.empty() ? vkCompany : vkDepartment;
      }
    }
    return &d;
  }
  const TEmployee* User(int Id) {
    // Creates the record on first use and finds it again later; writing the same values once more
    // changes nothing.
    TEmployee& e = Users[Id];
    e.userid = Id;
    e.companyid = 1;
    e.tag = vkUser;
    return &e;
  }
  /// A node of a department or label (image 3), or of a user ("u101", image 4).
  TViewEditNode Node(const std::string& Name, const std::string& Caption = {}) {
    TViewEditNode n;
    n.Caption = Caption.empty() ? Name : Caption;
    // The first letter decides: "u101" is user 101, and the other names used in the tables start
    // with a digit, "label" or "view".
    if (Name[0] == 'u') {
      n.Emp = User(std::stoi(Name.substr(1)));
      n.Image = viUser;
    } else {
      n.Dept = Dept(Name);
      n.Image = viNode;
    }
    // The address of the record serves as the identity of the node, so two nodes built from one
    // name have the same Id even if their captions differ. The cast gives both branches a common
    // pointer type.
    n.Id = n.Dept ? static_cast<const void*>(n.Dept) : n.Emp;
    return n;
  }
  /// Nodes by name; "name=caption" captions a node otherwise.
  std::vector<TViewEditNode> Chain(const QStringList& Names) {
    std::vector<TViewEditNode> out;
    // For "u102=u101" the node is user 102 with the caption "u101". Without an equals sign the
    // second section is empty, and Node falls back to the name.
    for (const QString& n : Names) out.push_back(Node(n.section('=', 0, 0).toStdString(), n.section('=', 1).toStdString()));
    return out;
  }
};

/// "root{a{b},c}" from a detail, nodes by caption.
std::string Tree(const TViewDetail& D) {
  // The lambda calls itself for the children, which needs a named std::function captured by
  // reference; an auto variable could not be used inside its own initialiser.
  std::function<std::string(const std::vector<int>&)> list = [&](const std::vector<int>& Kids) {
    std::string out;
    // Kids holds indices into Nodes, and Children has one list for each node under the same index.
    for (int k : Kids) {
      if (!out.empty()) out += ",";
      const TViewDetail::TNode& n = D.Nodes[k];
      out += n.Dept ? n.Dept->name : n.Emp->realname;
      // A leaf gets no braces, so "a{b},c" shows b below a, and c beside a.
      if (!D.Children[k].empty()) out += "{" + list(D.Children[k]) + "}";
    }
    return out;
  };
  return "root{" + list(D.Top) + "}";
}

// One node record of a detail answer. As the cases use it, type 1 is a department and 2 a company,
// with its id in Data, 3 has only a caption, and 4 is a user with the user id in Data. The company
// is always 1.
TJson Ref(int Type, int Node, int Parent, const std::string& Data, const std::string& Caption, int Sort = 1) {
  return {{"nodetype", Type},   {"nodeid", Node},     {"parentnodeid", Parent}, {"companyid", 1},
          {"nodedataid", Data}, {"caption", Caption}, {"sortnum", Sort}};
}

// Folds a check into one text: allowed, refused with title and message, or refused without a word.
// A refusal with an empty message must stay distinct from "ok", or a silently refused action would
// pass for an allowed one.
QString Verdict(const TViewCheck& C) {
  if (C.Ok) return "ok";
  return C.Text.empty() ? "silent" : QString::fromStdString(C.Title + ": " + C.Text);
}
}  // namespace

class ViewEditTest : public QObject {
  Q_OBJECT

 private slots:
  // The member loads' queue needs the console's engine (no server is reached).
  void initTestCase() { FRuntime = std::make_unique<TConsoleNetRuntime>(TConsoleNetSettings{}, true); }
  // Ends the engine after the last slot, while the test object still exists.
  void cleanupTestCase() { FRuntime.reset(); }

  void ADepartmentStaysOutOfItsOwnSubtree_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("ancestors");  // the new parent first, up to the root
    QTest::addColumn<bool>("inside");
    QTest::newRow("onto itself") << "1:15" << QStringList{"1:15", "view"} << true;
    // The view holds only 16, not 15 above it, so the relation has to come from the model, where
    // 15 is the parent of 16.
    QTest::newRow("below its child") << "1:15" << QStringList{"1:16", "view"} << true;
    // The label is passed over and the search goes on with 17, whose parents lead over 16 to 15.
    QTest::newRow("below its grandchild, under a label") << "1:15" << QStringList{"label", "1:17", "view"} << true;
    QTest::newRow("onto its parent") << "1:16" << QStringList{"1:15", "view"} << false;
    QTest::newRow("onto another subtree") << "1:16" << QStringList{"1:20", "view"} << false;
    // Comparing the ids without the company would wrongly match 15 with 15 here.
    QTest::newRow("the same id in another company") << "1:15" << QStringList{"2:15", "view"} << false;
    // Department 20 belongs to company 1, so a company counts as the top of all its departments.
    QTest::newRow("a company inside a node of its own") << "1:" << QStringList{"1:20", "view"} << true;
    QTest::newRow("a company inside another company's node") << "1:" << QStringList{"2:15", "view"} << false;
    QTest::newRow("labels and the view do not count") << "1:15" << QStringList{"label", "view"} << false;
    // 30 leads to 31 and 31 back to 30 without ever meeting 15. The walk over the parents has to
    // stop by itself, or this row would hang.
    QTest::newRow("a loop of parents in the model ends") << "1:15" << QStringList{"1:30", "view"} << false;
    // 99 is not in the model and so has no parents to follow; that is an ordinary "no", not an
    // error.
    QTest::newRow("an unknown department") << "1:15" << QStringList{"1:99", "view"} << false;
  }
  void ADepartmentStaysOutOfItsOwnSubtree() {
    QFETCH(QString, source);
    QFETCH(QStringList, ancestors);
    QFETCH(bool, inside);
    TOrg org;
    TNodes n;
    // Dept returns a reference into the map, which stays good while Chain adds further records, in
    // whichever order the arguments are evaluated.
    QCOMPARE(InsideOwnSubtree(org.M, *n.Dept(source.toStdString()), n.Chain(ancestors)), inside);
  }

  void AddsFromTheOrganisation_data() {
    // The ancestors start with the new parent, and the siblings are the nodes already below that
    // parent. For a place before or after the target, the parent is therefore the target's parent
    // and not the target.
    QTest::addColumn<QString>("source");  // "" nothing, "loading", or a node name
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("how");
    QTest::addColumn<QStringList>("ancestors");
    QTest::addColumn<QStringList>("siblings");
    QTest::addColumn<QString>("verdict");
    const QStringList none;
    QTest::newRow("nothing dragged") << ""
                                     << "label" << int(mkLastChild) << QStringList{"label", "view"} << none
                                     << "系统提示: 请选中节点再进行添加操作！";
    // A loading node has neither a department nor a user record, so it gets the same answer as no
    // selection.
    QTest::newRow("a loading node") << "loading"
                                    << "label" << int(mkLastChild) << QStringList{"label", "view"} << none
                                    << "系统提示: 请选中节点再进行添加操作！";
    // The view is the root and can have nothing beside it. This is refused without a message.
    QTest::newRow("beside the view") << "1:20"
                                     << "view" << int(mkBefore) << none << none << "silent";
    QTest::newRow("below a user") << "1:20"
                                  << "u101" << int(mkLastChild) << QStringList{"u101", "label", "view"} << none
                                  << "系统提示: 不允许在人员节点下添加节点！";
    QTest::newRow("onto its own node") << "1:20"
                                       << "1:20" << int(mkLastChild) << QStringList{"1:20", "view"} << none
                                       << "添加节点提示: 将要添加的节点名称：'1:20'已经存在，不允许添加！";
    // The place is before the user, so the rule against nodes below a user does not apply; what
    // refuses the drop is that source and target are the same.
    QTest::newRow("a user onto its own node") << "u101"
                                              << "u101" << int(mkBefore) << QStringList{"label", "view"} << QStringList{"u101"}
                                              << "添加节点提示: 将要添加的节点名称：'u101'已经存在，不允许添加！";
    // The target is 17 and only the view is above it in the tree; the model links it to 15 by way
    // of 16.
    QTest::newRow("into its own subtree") << "1:15"
                                          << "1:17" << int(mkLastChild) << QStringList{"1:17", "view"} << none
                                          << "系统提示: 同一部门节点不能存在于自身的子部门中！";
    // Placed after the label, the new node joins the children of the view, where "1:20" already
    // stands. The message differs from the one for a place below the target in the next row.
    QTest::newRow("a sibling of the same name") << "1:20"
                                                << "label" << int(mkAfter) << QStringList{"view"} << QStringList{"label", "1:20"}
                                                << "系统提示: 同一级节点名称为：'1:20' 已经存在！";
    QTest::newRow("a department of the same name below") << "1:20"
                                                         << "label" << int(mkLastChild) << QStringList{"label", "view"}
                                                         << QStringList{"1:20"} << "系统提示: 同一部门下的部门 '1:20'已经存在！";
    // Captions are compared, not ids: this sibling is user 102, shown under the name "u101".
    QTest::newRow("a user of the same name below") << "u101"
                                                   << "label" << int(mkLastChild) << QStringList{"label", "view"}
                                                   << QStringList{"u102=u101"} << "系统提示: 同一部门下的人员 'u101'已经存在！";
    // The same caption does not clash across kinds, so a user may stand beside a department of its
    // name.
    QTest::newRow("a user beside a department of its name")
        << "u101"
        << "label" << int(mkLastChild) << QStringList{"label", "view"} << QStringList{"1:16=u101"} << "ok";
    QTest::newRow("a department below a label")
        << "1:16"
        << "label" << int(mkLastChild) << QStringList{"label", "view"} << QStringList{"1:20"} << "ok";
    QTest::newRow("a company below the view") << "1:"
                                              << "view" << int(mkLastChild) << QStringList{"view"} << none << "ok";
  }
  void AddsFromTheOrganisation() {
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(int, how);
    QFETCH(QStringList, ancestors);
    QFETCH(QStringList, siblings);
    QFETCH(QString, verdict);
    TOrg org;
    TNodes n;
    // For "loading" only the image is set and both record pointers stay unset. With an empty
    // source the check receives a null pointer instead of this node.
    TViewEditNode s;
    if (source == "loading")
      s.Image = viLoading;
    else if (!source.isEmpty())
      s = n.Node(source.toStdString());
    TViewPlace p;
    p.Target = n.Node(target.toStdString());
    p.TargetIsRoot = target == "view";
    p.How = static_cast<TMoveKind>(how);
    p.Ancestors = n.Chain(ancestors);
    p.Siblings = n.Chain(siblings);
    QCOMPARE(Verdict(CheckAddFromOrg(org.M, source.isEmpty() ? nullptr : &s, p)), verdict);
  }

  void MovesInsideTheView_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("how");
    QTest::addColumn<QStringList>("ancestors");
    QTest::addColumn<QStringList>("siblings");
    QTest::addColumn<QString>("verdict");
    // The root cannot be moved. Like a drop of a node onto itself, this gets no message.
    QTest::newRow("the view itself") << "view"
                                     << "label" << int(mkLastChild) << QStringList{"label", "view"} << QStringList{} << "silent";
    QTest::newRow("onto itself") << "label"
                                 << "label" << int(mkLastChild) << QStringList{"label", "view"} << QStringList{} << "silent";
    QTest::newRow("below a user") << "label"
                                  << "u101" << int(mkLastChild) << QStringList{"u101", "view"} << QStringList{}
                                  << "系统提示: 不允许在人员节点下添加节点！";
    // Here the tree itself decides: the label is among the ancestors of its new place. A label has
    // no department id, and the check is given no model to look it up in.
    QTest::newRow("into its own subtree") << "label"
                                          << "1:16" << int(mkLastChild) << QStringList{"1:16", "label", "view"} << QStringList{}
                                          << "系统提示: 同一部门节点不能存在于自身的子部门中！";
    // A move has its own wording for a taken name, different from both texts of an add.
    QTest::newRow("a sibling of the same name") << "1:16"
                                                << "label" << int(mkLastChild) << QStringList{"label", "view"}
                                                << QStringList{"1:20=1:16"} << "系统提示: 同一部门下节点:'1:16'已经存在！";
    // When a node moves within its parent, it is still listed among the siblings. It must not be
    // refused because of its own caption.
    QTest::newRow("among its own siblings") << "1:16"
                                            << "1:20" << int(mkAfter) << QStringList{"view"} << QStringList{"1:16", "1:20"}
                                            << "ok";
  }
  void MovesInsideTheView() {
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(int, how);
    QFETCH(QStringList, ancestors);
    QFETCH(QStringList, siblings);
    QFETCH(QString, verdict);
    TNodes n;
    const TViewEditNode s = n.Node(source.toStdString());
    TViewPlace p;
    p.Target = n.Node(target.toStdString());
    p.TargetIsRoot = target == "view";
    p.How = static_cast<TMoveKind>(how);
    p.Ancestors = n.Chain(ancestors);
    p.Siblings = n.Chain(siblings);
    // The second argument tells whether the source is the root, which the tables mark by the name
    // "view".
    QCOMPARE(Verdict(CheckMoveInView(&s, source == "view", p)), verdict);
  }

  void Labels() {
    TNodes n;
    const TViewEditNode label = n.Node("label"), user = n.Node("u101"), view = n.Node("view");
    // The flags tell whether the selected node is the root and whether the label goes below it
    // (true) or beside it (false). Without a selection or a caption nothing happens and no message
    // comes.
    QCOMPARE(Verdict(CheckAddLabel(nullptr, false, true, "x")), QString("silent"));
    QCOMPARE(Verdict(CheckAddLabel(&label, false, true, "")), QString("silent"));
    QCOMPARE(Verdict(CheckAddLabel(&view, true, false, "x")), QString("silent"));  // nothing beside the view
    QCOMPARE(Verdict(CheckAddLabel(&user, false, true, "x")), QString("系统提示: 不允许在人员节点下添加节点！"));
    // Below a user is refused, beside a user is allowed; only the place differs from the row
    // above.
    QCOMPARE(Verdict(CheckAddLabel(&user, false, false, "x")), QString("ok"));
    QCOMPARE(Verdict(CheckAddLabel(&view, true, true, "x")), QString("ok"));
    TDepartment parent;
    parent.bm = "15";
    // The numbers 7 and 9 come back as vid and viewid. The parent supplies its bm as the label's
    // superbm.
    const auto rec = NewViewLabelNode("项目组", 7, 1, 9, &parent);
    QCOMPARE(rec->tag, int(vkLabel));
    QCOMPARE(rec->superbm, std::string("15"));
    QCOMPARE(rec->vid, 7);
    QCOMPARE(rec->viewid, 9);
  }

  void Drops_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("fromOrg");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("parent");  // "" the target is the root
    // The offer is written as text: "nothing", a place taken at once, or the entries of a menu in
    // the order child, before, after.
    QTest::addColumn<QString>("offer");
    // Among users below a label, or directly below the view as in the next row, one place is
    // offered, so no menu is needed.
    QTest::newRow("a user before a user under a label") << "u101" << true << "u102"
                                                        << "label"
                                                        << "before at once";
    QTest::newRow("a user before a user under the view") << "u101" << false << "u102"
                                                         << "view"
                                                         << "before at once";
    // The same drop as in the first row, but the parent is a department: now a menu leaves the
    // choice to the user.
    QTest::newRow("a user onto a user under a department") << "u101" << true << "u102"
                                                           << "1:15"
                                                           << "child before after";
    // The source comes from the view itself and not from the organisation, and a department offers
    // it no place at all.
    QTest::newRow("a placed user onto a department") << "u101" << false << "1:15"
                                                     << "view"
                                                     << "nothing";
    // A department never offers itself as a parent to another one here; only the places beside it
    // remain. A label, in the next row, does take children.
    QTest::newRow("a department onto a department") << "1:16" << true << "1:15"
                                                    << "view"
                                                    << "before after";
    QTest::newRow("a department onto a label") << "1:16" << true << "label"
                                               << "view"
                                               << "child before after";
    // The root has no siblings, so the places before and after fall away.
    QTest::newRow("a department onto the view") << "1:16" << true << "view"
                                                << ""
                                                << "child";
  }
  void Drops() {
    QFETCH(QString, source);
    QFETCH(bool, fromOrg);
    QFETCH(QString, target);
    QFETCH(QString, parent);
    QFETCH(QString, offer);
    TNodes n;
    // For a target that is the root this stays an unused empty node, and a null pointer is passed
    // as the parent.
    const TViewEditNode p = parent.isEmpty() ? TViewEditNode() : n.Node(parent.toStdString());
    const TViewDrop d =
        DropChoice(n.Node(source.toStdString()), fromOrg, n.Node(target.toStdString()), parent.isEmpty() ? nullptr : &p);
    QStringList got;
    if (d.Kind == TViewDrop::None) got << "nothing";
    // The question mark would make a row fail if an immediate drop ever used another place than
    // before.
    if (d.Kind == TViewDrop::AtOnce) got << (d.How == mkBefore ? "before" : "?") << "at once";
    if (d.Kind == TViewDrop::Menu) {
      if (d.Child) got << "child";
      if (d.Before) got << "before";
      if (d.After) got << "after";
    }
    QCOMPARE(got.join(' '), offer);
  }

  void MovedUsersGoFirstOnlyAsChildrenOfANonEmptyNode() {
    // The arguments are the place, the image of the moved node and whether the new parent has
    // children. Each refused case below changes just one of them from this call.
    QVERIFY(MoveGoesFirst(mkLastChild, viUser, true));
    QVERIFY(MoveGoesFirst(mkLastChild, viMember, true));
    QVERIFY(!MoveGoesFirst(mkLastChild, viUser, false));
    QVERIFY(!MoveGoesFirst(mkLastChild, viNode, true));
    QVERIFY(!MoveGoesFirst(mkBefore, viUser, true));
  }

  void NewNodeRecords() {
    TOrg org;
    // One function serves both kinds of organisation record; the tag it sets tells whether the
    // node is a company or a department.
    const auto company = NewViewDeptNode(*org.M.Company(1), 5, 9);
    QCOMPARE(company->tag, int(vkCompany));
    const auto dept = NewViewDeptNode(*org.M.Department(1, "16"), 6, 9);
    QCOMPARE(dept->tag, int(vkDepartment));
    // The parent id is taken over from the model, where 16 lies below 15, regardless of where the
    // node will stand in the view.
    QCOMPARE(dept->superbm, std::string("15"));
    QCOMPARE(dept->name, std::string("d16"));
    QCOMPARE(dept->vid, 6);
    TEmployee e;
    e.userid = 101;
    e.realname = "张三";
    e.deptid = "15";
    const auto user = NewViewUserNode(e, 7, 9);
    QCOMPARE(user->tag, int(vkUser));
    QCOMPARE(user->realname, std::string("张三"));
    // The user keeps the department it has in the organisation, although the node may be placed
    // elsewhere.
    QCOMPARE(user->deptid, std::string("15"));
    QCOMPARE(user->viewid, 9);
  }

  void DetailArrangedAsATree_data() {
    QTest::addColumn<QString>("refs");  // a JSON array of refs
    QTest::addColumn<QString>("tree");
    auto refs = [](std::initializer_list<TJson> R) { return QString::fromStdString(TJson(R).dump()); };
    // a comes before b because sort number 1 is lower than 2, though b is first in the detail. The
    // user has no caption, so the name of 101 is read from the directory.
    QTest::newRow("by parent and sort number")
        << refs({Ref(3, 10, 0, "", "b", 2), Ref(3, 11, 0, "", "a", 1), Ref(1, 12, 11, "15", "d15"), Ref(4, 13, 11, "101", "")})
        << "root{a{d15,张三},b}";
    // No node has the id 77. The node is attached to the root, since it could not be reached from
    // there otherwise.
    QTest::newRow("an unknown parent: the root") << refs({Ref(3, 10, 77, "", "a")}) << "root{a}";
    QTest::newRow("its own parent: the root") << refs({Ref(3, 10, 10, "", "a")}) << "root{a}";
    // Only one of the two links is kept: a stays below b, and b goes to the root. With both links
    // in place neither node would be reachable from the top, and both would vanish from the tree.
    QTest::newRow("two naming each other") << refs({Ref(3, 10, 11, "", "a", 1), Ref(3, 11, 10, "", "b", 2)}) << "root{b{a}}";
    // The list runs from the deepest node upwards, so a parent must also be found when its record
    // comes later.
    QTest::newRow("a child before its parent in the detail")
        << refs({Ref(3, 12, 11, "", "c"), Ref(3, 11, 10, "", "b"), Ref(3, 10, 0, "", "a")}) << "root{a{b{c}}}";
    QTest::newRow("a company node") << refs({Ref(2, 10, 0, "1", "甲")}) << "root{甲}";
  }
  void DetailArrangedAsATree() {
    QFETCH(QString, refs);
    QFETCH(QString, tree);
    TOrg org;
    const TJson detail = {{"refs", ParseJson(refs.toStdString())}};
    const TViewDetail d = ParseViewDetail(detail.dump(), 9, org.M);
    QCOMPARE(QString::fromStdString(Tree(d)), tree);
    // The view id passed to the parser, 9, must reach every record, whichever kind it is.
    for (const TViewDetail::TNode& n : d.Nodes) QCOMPARE(n.Dept ? n.Dept->viewid : n.Emp->viewid, 9);
  }

  void DetailRecordsAndRights() {
    TOrg org;
    const TJson detail = {{"refs", {Ref(2, 10, 0, "1", "甲"), Ref(1, 11, 10, "15", "d15", 3), Ref(4, 12, 11, "102", "")}},
                          {"users", {{{"userid", 102}, {"userright", 517}}, {{"userid", 101}, {"userright", 0}}}}};
    const TViewDetail d = ParseViewDetail(detail.dump(), 9, org.M);
    QCOMPARE(d.Nodes.size(), size_t(3));
    QCOMPARE(d.Nodes[0].Dept->tag, int(vkCompany));
    // The data id "1" of a company is not a department id, so bm remains empty.
    QVERIFY(d.Nodes[0].Dept->bm.empty());
    QCOMPARE(d.Nodes[1].Dept->bm, std::string("15"));
    QCOMPARE(d.Nodes[1].Dept->sortnumber, 3);
    // Parent is the index in Nodes: the parent's node id 10 belongs to the first record, so the
    // value is 0.
    QCOMPARE(d.Nodes[1].Parent, 0);
    QCOMPARE(d.Nodes[2].Emp->username, std::string("li"));
    // Unlike Parent, vpid keeps the node id of the parent as the detail gives it.
    QCOMPARE(d.Nodes[2].Emp->vpid, 11);
    // The entry with right 0 is kept too. User 101 has a right here without having a node.
    QCOMPARE(d.Rights.size(), size_t(2));
    QCOMPARE(d.Rights[0].right, 517);
    QCOMPARE(d.Rights[1].userid, 101);
    QVERIFY(ParseViewDetail("not json", 9, org.M).Nodes.empty());
  }

  void Members() {
    TOrg org;
    // The answer names 101 twice, and the parser keeps all four entries; dropping doubles is left
    // to ViewMemberRecords.
    const std::vector<TViewMember> m = ParseViewMembers(R"({"emp":[{"u":101,"st":3},{"u":102},{"u":101},{"u":104}]})");
    QCOMPARE(m.size(), size_t(4));
    const auto recs = ViewMemberRecords(m, {104}, 1, "15", 9, org.M);
    QCOMPARE(recs.size(), size_t(2));  // 101 once, 104 shown already
    QCOMPARE(recs[0]->realname, std::string("张三"));
    // st of the answer ends up in powerid, while the name comes from the directory.
    QCOMPARE(recs[0]->powerid, 3);
    QCOMPARE(recs[0]->tag, int(vkMember));
    QCOMPARE(recs[1]->username, std::string("li"));
    QCOMPARE(recs[1]->deptid, std::string("15"));
    // An object without the array and an array in place of the object both give no members.
    QVERIFY(ParseViewMembers("{}").empty());
    QVERIFY(ParseViewMembers("[1]").empty());
  }

  void MembersRequest() {
    const TRequest r = ViewMembersRequest(1, "15", 2, 44);
    QCOMPARE(r.Cmd, std::string("GetEmployeeInfo"));
    QCOMPARE(r.Heads.dump(), std::string(R"({"eid":1,"dept":"15"})"));
    QCOMPARE(r.State, 0);
    // The session repeats the company and department and adds the tree and node, so the answer can
    // be matched with the node that asked.
    QCOMPARE(r.Session.dump(), std::string(R"({"eid":1,"tv":2,"node":44,"bm":"15"})"));
  }

  void AMemberLoadWithoutAnswerIsAskedAgain() {
    ServerPort = 0;  // no server: each request ends without an answer at once
    // Declared before the load, so that it is destroyed after it; the callback holds a reference
    // to this list.
    std::vector<TViewMemberLoad::TAnswer> got;
    TViewMemberLoad load(nullptr, [&](const TViewMemberLoad::TAnswer& a) { got.push_back(a); });
    QVERIFY(load.Ask(1, "15", 2, 44));
    // The callback has already run when Ask returns, and the answer still names its node and
    // department so that the caller can find it.
    QCOMPARE(got.size(), size_t(1));
    QVERIFY(!got[0].Answered);
    QCOMPARE(got[0].NodeRef, 44);
    QCOMPARE(got[0].Bm, std::string("15"));
    // A failed load must not leave the department marked as asked, or the same question would be
    // turned down here.
    QVERIFY(load.Ask(1, "15", 2, 44));
    QCOMPARE(load.Pending(), size_t(0));
  }

 private:
  std::unique_ptr<TConsoleNetRuntime> FRuntime;
};

ORV_CORE_TEST(ViewEditTest)
#include "ViewEditTest.moc"
