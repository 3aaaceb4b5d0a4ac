// Drag-and-drop moves against `server manager`: departments as the last child, before and
// after a department at every level and onto a company (the tree rebuilt from the model
// equals the view, the database agrees), the refusals; user rows cut and copied (also
// across companies as a company-0 manager), a cut into a department holding the user, and
// a real drop through the tree's drag events.
#include <QAction>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QtTest>
#include <map>
#include <set>

#include "ConsoleUiFixture.h"
#include "DbQuery.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/EmpListModel.h"
#include "console/ui/core/OrgTreeModel.h"
#include "console/ui/core/RequestQueue.h"
#include "console/ui/pages/BoxDialog.h"
#include "console/ui/pages/MainWindow.h"
#include "console/ui/pages/OrgDragDrop.h"
#include "console/ui/pages/OrgPage.h"

using namespace corlane;

namespace {
using TSource = TOrgDragDrop::TSource;

/// The rows of Sql joined by "|".
std::string Q(TConsoleUiFixture& F, const std::string& Sql) {
  std::string rows = F.Query(Sql);
  while (!rows.empty() && rows.back() == '\n') rows.pop_back();
  std::replace(rows.begin(), rows.end(), '\n', '|');
  return rows;
}

/// Company 1: 研发部 15 (测试组 16, 产品组 17, 设计组 18), 市场部 19 (推广组 22), 行政部 20
/// (产品组 23); company 11: 总部 8 > 财务部 7 > 出纳组 5; company 2: 销售部 21.
TOrgSeed Seed() {
  TOrgSeed s = ThreeCompanies();
  s.Sql +=
      "INSERT INTO dept (deptid, superid, companyid, caption, sortnum) VALUES ('17', '15', 1, '产品组', 2), "
      "('18', '15', 1, '设计组', 3), ('19', '0', 1, '市场部', 2), ('20', '0', 1, '行政部', 3), ('22', '19', 1, '推广组', 1), "
      "('23', '20', 1, '产品组', 1);"
      "INSERT INTO deptemp (userid, deptid, companyid, sortnum) VALUES (101, '16', 1, 1);";
  return s;
}

/// A tree as "name(child,child)" lines, children in order.
void Dump(const TOrgTreeModel& M, const QModelIndex& Parent, std::string& Out) {
  for (int r = 0; r < M.rowCount(Parent); ++r) {
    const QModelIndex i = M.index(r, 0, Parent);
    Out += i.data().toString().toStdString();
    if (M.rowCount(i) > 0) {
      Out += '(';
      Dump(M, i, Out);
      Out += ')';
    }
    if (r + 1 < M.rowCount(Parent)) Out += ',';
  }
}

std::string DumpView(TOrgPage& Page) {
  std::string out;
  Dump(*Page.vstModel, {}, out);
  return out;
}

std::string DumpModel(const TOrgModel& M) {
  TOrgTreeModel fresh;
  fresh.MemBuildTree(M, 0);
  std::string out;
  Dump(fresh, {}, out);
  return out;
}

/// "dept:parent" of every department of the model and of the database (top: parent "-").
std::string ModelParents(const TOrgModel& M) {
  std::set<std::string> rows;
  for (const TDepartment* d : M.DepartmentList) {
    const bool top = d->superbm.empty() || !M.Department(d->eid, d->superbm);
    rows.insert(std::to_string(d->eid) + "/" + d->bm + ":" + (top ? "-" : d->superbm));
  }
  std::string out;
  for (const std::string& r : rows) out += (out.empty() ? "" : "|") + r;
  return out;
}

std::string DbParents(TConsoleUiFixture& F) {
  const std::string rows =
      Q(F, "SELECT CONCAT(companyid, '/', deptid, ':', IF(superid IN ('', '0'), '-', superid)) FROM dept ORDER BY 1");
  return rows;
}

std::string DbChildren(TConsoleUiFixture& F, int Eid, const std::string& Parent) {
  const std::string where = Parent.empty() ? "superid IN ('', '0')" : "superid = '" + Parent + "'";
  return Q(F,
           "SELECT caption FROM dept WHERE companyid = " + std::to_string(Eid) + " AND " + where + " ORDER BY sortnum, deptid");
}

QModelIndex Node(TOrgPage& Page, const std::string& Key) { return Page.vstModel->GetNodeByKey(Key); }

bool Settled(TConsoleUiFixture& F) { return F.Main()->IMHttpTask->Pending() == 0; }

/// Drags Key onto Onto (accepted), drops and clicks Item; waits for the last answer.
void Move(TConsoleUiFixture& F, const std::string& Key, const std::string& Onto, QAction* Item) {
  TOrgPage& page = *F.Main()->ts_userinfor;
  TOrgDragDrop& dd = *F.Main()->DragDrop;
  dd.vstMouseDown(Node(page, Key));
  QVERIFY(dd.vstDragOver(TSource::Tree, Node(page, Onto)));
  dd.vstDragDrop(TSource::Tree, false);
  QVERIFY(Item->isEnabled());
  Item->trigger();
  QVERIFY(WaitEvents([&] { return Settled(F); }));
}

/// The tree the view shows is the one the model gives, and the database has the same parents.
void Agree(TConsoleUiFixture& F) {
  QVERIFY(!QTest::currentTestFailed());
  QCOMPARE(DumpView(*F.Main()->ts_userinfor), DumpModel(F.Main()->Model()));
  const std::string db = DbParents(F), model = ModelParents(F.Main()->Model());
  QVERIFY2(db == model, (db + " != " + model).c_str());
}

TIMPacket* LastSent(TConsoleUiFixture& F, const std::string& Cmd) {
  for (auto it = F.Sent.rbegin(); it != F.Sent.rend(); ++it)
    if ((*it)->Cmd() == Cmd) return it->get();
  return nullptr;
}

/// Drops the selected rows on Onto and answers the move dialog: cut, copy or cancel.
enum class TChoice { Cut, Copy, Cancel };
void DropUsers(TConsoleUiFixture& F, const std::string& Onto, TChoice Choice, const std::string& Memo = {}) {
  TOrgPage& page = *F.Main()->ts_userinfor;
  TOrgDragDrop& dd = *F.Main()->DragDrop;
  F.Runner.Script = [&](QDialog& d) {
    auto& box = static_cast<Tfrmbox&>(d);
    QCOMPARE(box.windowTitle(), QString("人员移动"));
    if (!Memo.empty()) QCOMPARE(box.memo_emp->toPlainText().toStdString(), Memo);
    if (Choice == TChoice::Cancel) {
      box.rb_empcopy->click();
      box.findChild<QPushButton*>("btn_empmoveclose")->click();
      return;
    }
    (Choice == TChoice::Cut ? box.rb_empcut : box.rb_empcopy)->click();
    box.btn_empmove->click();
  };
  QVERIFY(dd.vstDragOver(TSource::UserList, Node(page, Onto)));
  dd.vstDragDrop(TSource::UserList);
  F.Runner.Script = nullptr;
  QVERIFY(WaitEvents([&] { return Settled(F); }));
}

std::string Members(TConsoleUiFixture& F, int User) {
  return Q(F, "SELECT GROUP_CONCAT(CONCAT(companyid, '/', deptid) ORDER BY companyid, deptid) FROM deptemp WHERE userid = " +
                  std::to_string(User));
}

int Cached(const TOrgModel& M, int32_t User) {
  return static_cast<int>(
      std::count_if(M.EmpList.begin(), M.EmpList.end(), [&](const TEmployee* e) { return e->userid == User; }));
}

std::string Rows(TOrgPage& Page) {
  std::string out;
  for (int r = 0; r < Page.lv_empModel->rowCount(); ++r)
    out += (r ? "," : "") + std::to_string(Page.lv_empModel->Employee(r)->userid);
  return out;
}
}  // namespace

class MoveTest : public QObject {
  Q_OBJECT

 private slots:
  void MovesDepartments() {
    TConsoleUiFixture f("ui_move_dept", Seed());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    TOrgPage& page = *f.Main()->ts_userinfor;
    TOrgModel& m = f.Main()->Model();
    TOrgDragDrop& dd = *f.Main()->DragDrop;
    page.vst->expandAll();
    Agree(f);

    // Refused while dragging: another company, itself; nothing sent even when clicked.
    const size_t sent = f.Sent.size();
    dd.vstMouseDown(Node(page, "1_15"));
    QVERIFY(!dd.vstDragOver(TSource::Tree, Node(page, "2_21")));
    dd.N4->trigger();
    QVERIFY(!dd.vstDragOver(TSource::Tree, Node(page, "1_15")));
    QVERIFY(!dd.vstDragOver(TSource::Tree, QModelIndex()));
    QVERIFY(!dd.vstDragOver(TSource::None, Node(page, "1_19")));
    // The menu: N4 off onto the own parent department; N5 and N6 only onto a department.
    dd.vstMouseDown(Node(page, "1_16"));
    QVERIFY(dd.vstDragOver(TSource::Tree, Node(page, "1_15")));
    dd.vstDragDrop(TSource::Tree, false);
    QVERIFY(!dd.N4->isEnabled() && dd.N5->isEnabled() && dd.N6->isEnabled());
    QVERIFY(dd.vstDragOver(TSource::Tree, Node(page, "1")));
    dd.vstDragDrop(TSource::Tree, false);
    QVERIFY(dd.N4->isEnabled() && !dd.N5->isEnabled() && !dd.N6->isEnabled());
    // Before the own next sibling, after the own previous one: nothing.
    QVERIFY(dd.vstDragOver(TSource::Tree, Node(page, "1_17")));
    dd.N5->trigger();
    dd.vstMouseDown(Node(page, "1_17"));
    QVERIFY(dd.vstDragOver(TSource::Tree, Node(page, "1_16")));
    dd.N6->trigger();
    // A name already there; a cancelled confirmation.
    QVERIFY(dd.vstDragOver(TSource::Tree, Node(page, "1_20")));
    dd.N4->trigger();
    QVERIFY(f.Prompts.Shown(
        "移动部门失败！\n\r\n\r您要将 '产品组' 部门移动到 '行政部'\n\r\n\r下面，相同的部门名称:'产品组' 已经存在！"));
    f.Prompts.ConfirmAnswer = false;
    QVERIFY(dd.vstDragOver(TSource::Tree, Node(page, "1_19")));
    dd.N4->trigger();
    f.Prompts.ConfirmAnswer = true;
    QCOMPARE(f.Sent.size(), sent);
    QVERIFY(f.Prompts.Shown(
        "您确定要执行下面的拖动操作吗？\n\r\n\r您将要将部门：产品组(以及它的子部门和子用户)\n\r\n\r拖动到部门：市场部 "
        "\n\r\n\r执行的操作：作为选中部门的子级节点"));

    // Kind 1 at the second level, then a second move: its skey names the first new parent.
    Move(f, "1_16", "1_19", dd.N4);
    QCOMPARE(m.Department(1, "16")->superbm, std::string("19"));
    QCOMPARE(Q(f, "SELECT superid FROM dept WHERE deptid = '16'"), std::string("19"));
    QCOMPARE(DbChildren(f, 1, "19"), std::string("推广组|测试组"));
    Agree(f);
    Move(f, "1_16", "1_20", dd.N4);
    QCOMPARE(JsonText(LastSent(f, "DepartmentEdit")->Heads()["Request-Session"], "skey"), std::string("1_19"));
    QCOMPARE(DumpModel(m).find("推广组,测试组"), std::string::npos);
    QVERIFY(DumpModel(m).find("行政部(产品组,测试组)") != std::string::npos);
    Agree(f);
    QCOMPARE(page.ClickedNode()->bm, std::string("16"));

    // Kind 2 inside one parent: each sibling once in "deptlist".
    Move(f, "1_18", "1_17", dd.N5);
    QCOMPARE(JsonText(LastSent(f, "DepartmentSort")->Heads(), "deptlist"), std::string("18,17"));
    QCOMPARE(DbChildren(f, 1, "15"), std::string("设计组|产品组"));
    Agree(f);
    // Kind 3 at the top level, kind 2 across parents.
    Move(f, "1_15", "1_19", dd.N6);
    QCOMPARE(JsonText(LastSent(f, "DepartmentSort")->Heads(), "deptlist"), std::string("19,15,20"));
    QCOMPARE(DbChildren(f, 1, ""), std::string("市场部|研发部|行政部"));
    Agree(f);
    Move(f, "1_22", "1_23", dd.N5);
    QCOMPARE(DbChildren(f, 1, "20"), std::string("推广组|产品组|测试组"));
    Agree(f);
    // Onto the company: a top-level department at the end.
    Move(f, "1_17", "1", dd.N4);
    QVERIFY(m.Department(1, "17")->superbm.empty());
    QCOMPARE(m.DepartmentTree.back()->bm, std::string("17"));
    Agree(f);
    // Kind 3 at the third level (company 11): 出纳组 after its parent.
    Move(f, "11_5", "11_7", dd.N6);
    QCOMPARE(DbChildren(f, 11, "8"), std::string("财务部|出纳组"));
    Agree(f);

    // Into its own subtree: the server refuses, nothing moves.
    const std::string before = DumpModel(m);
    Move(f, "1_20", "1_22", dd.N4);
    QVERIFY(f.Prompts.Shown("移动部门失败！"));
    QCOMPARE(f.Prompts.Messages.back().Title, std::string("移动部门"));
    QCOMPARE(DumpModel(m), before);
    Agree(f);
  }

  void MovesUsers() {
    TConsoleUiFixture f("ui_move_users", Seed());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    TOrgPage& page = *f.Main()->ts_userinfor;
    TOrgModel& m = f.Main()->Model();
    ShowDept(page, "1_16", 2);  // 103, 101
    ShowDept(page, "1_15", 2);  // 101, 102

    // Onto the department shown: nothing; a cancelled dialog: nothing, the mode back at 0.
    SelectRows(page, {102});
    const int runs = f.Runner.Runs;
    const size_t sent = f.Sent.size();
    QVERIFY(f.Main()->DragDrop->vstDragOver(TSource::UserList, Node(page, "1_15")));
    f.Main()->DragDrop->vstDragDrop(TSource::UserList);
    QCOMPARE(f.Runner.Runs, runs);
    DropUsers(f, "1_17", TChoice::Cancel);
    QCOMPARE(UserMoveMode, 0);
    QCOMPARE(f.Sent.size(), sent);

    // Cut.
    SelectRows(page, {101, 102});
    DropUsers(f, "1_17", TChoice::Cut, "移动到部门：产品组\n人员列表：李四,张三");
    QCOMPARE(Members(f, 102), std::string("1/17"));
    QVERIFY(m.EmpHash.count("1_17_102") && !m.EmpHash.count("1_15_102"));
    QCOMPARE(UserMoveMode, 0);
    QCOMPARE(page.ClickedNode()->bm, std::string("17"));
    QCOMPARE(Rows(page), std::string("101,102"));

    // Cut into a department holding the user: one membership, one record, one row.
    SelectRows(page, {101});
    DropUsers(f, "1_16", TChoice::Cut);
    QCOMPARE(Members(f, 101), std::string("1/16,11/5"));
    QCOMPARE(Cached(m, 101), 1);
    QCOMPARE(Rows(page), std::string("101,103"));

    // Copy across companies as the manager of company 0; the membership is the target's.
    SelectRows(page, {103});
    DropUsers(f, "2_21", TChoice::Copy);
    QCOMPARE(Members(f, 103), std::string("1/16,2/21"));
    QVERIFY(m.EmpHash.count("2_21_103") && m.EmpHash.count("1_16_103"));
    QVERIFY(m.CompanyUserHash.count(CompanyUserKey(2, 103)));
    QCOMPARE(Rows(page), std::string("103,104"));
    // Copied again: the server says it is there; the message once per user.
    ShowDept(page, "1_16", 2);
    SelectRows(page, {103, 101});
    DropUsers(f, "2_21", TChoice::Copy);
    const auto shown = std::count_if(f.Prompts.Messages.begin(), f.Prompts.Messages.end(),
                                     [](const auto& x) { return x.Text == "部门:销售部 已经此用户存在！"; });
    QCOMPARE(shown, 2);
    QCOMPARE(Members(f, 101), std::string("1/16,11/5"));
    QCOMPARE(Cached(m, 103), 2);
  }

  void NoAnswerMovesNothing() {
    TConsoleUiFixture f("ui_move_none", Seed(), 1500);
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    TOrgModel& m = f.Main()->Model();
    const std::string before = DumpModel(m);
    f.StopServer();
    const size_t shown = f.Prompts.Messages.size();
    Move(f, "1_16", "1_19", f.Main()->DragDrop->N4);
    Move(f, "1_18", "1_17", f.Main()->DragDrop->N5);
    QCOMPARE(DumpModel(m), before);
    QCOMPARE(m.Department(1, "16")->superbm, std::string("15"));
    QCOMPARE(f.Prompts.Messages.size(), shown + 2);  // the two confirmations only
  }

  void RealDropRunsTheSameSlots() {
    TConsoleUiFixture f("ui_move_drop", Seed());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    TOrgPage& page = *f.Main()->ts_userinfor;
    TOrgDragDrop& dd = *f.Main()->DragDrop;
    f.Main()->resize(1200, 800);
    f.Main()->show();
    page.vst->expandAll();
    QVERIFY(WaitEvents([&] { return page.vst->visualRect(Node(page, "1_18")).isValid(); }));
    // A department: the drag carries its record; the drop pops the menu up.
    QWidget* vp = page.vst->viewport();
    const QPoint at = page.vst->visualRect(Node(page, "1_16")).center();
    QTest::mousePress(vp, Qt::LeftButton, {}, page.vst->visualRect(Node(page, "1_18")).center());
    QTest::mouseRelease(vp, Qt::LeftButton, {}, page.vst->visualRect(Node(page, "1_18")).center());
    QCOMPARE(dd.TreeClickedNode, f.Main()->Model().Department(1, "18")->Ref());
    std::unique_ptr<QMimeData> data(page.vstModel->mimeData({Node(page, "1_18")}));
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(vp, &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent over(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(vp, &over);
    QVERIFY(over.isAccepted());
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(vp, &drop);
    QVERIFY(WaitEvents([&] { return dd.PopupMenu->isVisible(); }));
    QVERIFY(dd.N5->isEnabled());
    dd.N5->trigger();
    QVERIFY(!dd.PopupMenu->isVisible());
    QVERIFY(WaitEvents([&] { return Settled(f) && Q(f, "SELECT sortnum FROM dept WHERE deptid = '18'") == "1"; }));
    QCOMPARE(DbChildren(f, 1, "15"), std::string("设计组|测试组|产品组"));
    Agree(f);

    // User rows: the drop opens the move dialog.
    ShowDept(page, "1_15", 2);
    SelectRows(page, {102});
    std::unique_ptr<QMimeData> rows(page.lv_empModel->mimeData(page.lv_emp->selectionModel()->selectedIndexes()));
    const QPoint onto = page.vst->visualRect(Node(page, "1_17")).center();
    QDragEnterEvent enterRows(onto, Qt::CopyAction | Qt::MoveAction, rows.get(), Qt::LeftButton, {});
    QApplication::sendEvent(vp, &enterRows);
    QVERIFY(enterRows.isAccepted());
    QDragMoveEvent overRows(onto, Qt::CopyAction | Qt::MoveAction, rows.get(), Qt::LeftButton, {});
    QApplication::sendEvent(vp, &overRows);
    QVERIFY(overRows.isAccepted());
    bool asked = false;
    f.Runner.Script = [&](QDialog& d) {
      asked = true;
      static_cast<Tfrmbox&>(d).btn_empmove->click();
    };
    QDropEvent dropRows(onto, Qt::CopyAction | Qt::MoveAction, rows.get(), Qt::LeftButton, {});
    QApplication::sendEvent(vp, &dropRows);
    QVERIFY(WaitEvents([&] { return asked && Settled(f) && Members(f, 102) == "1/17"; }));
    f.Runner.Script = nullptr;
    // Something else dragged in is no drop.
    QMimeData text;
    text.setText("x");
    QDragEnterEvent other(onto, Qt::CopyAction, &text, Qt::LeftButton, {});
    QApplication::sendEvent(vp, &other);
    QVERIFY(!other.isAccepted());
  }
};

QTEST_MAIN(MoveTest)
#include "MoveTest.moc"
