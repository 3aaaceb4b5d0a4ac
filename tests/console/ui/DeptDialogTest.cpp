// The company and department dialogs against `server manager`: adds at the end and before a
// sibling, rename, re-parent, position only and company rename, each checked in the database,
// the model and the tree.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QtTest>

#include "ConsoleUiFixture.h"
#include "DbQuery.h"
#include "console/ui/core/OrgTreeModel.h"
#include "console/ui/pages/BoxDialog.h"
#include "console/ui/pages/DeptInfoDialog.h"
#include "console/ui/pages/MainWindow.h"
#include "console/ui/pages/OrgPage.h"

using namespace corlane;

namespace {
/// Company 1's 研发部 (15) gets a second child 产品组 (17) after 测试组 (16).
TOrgSeed Seed() {
  TOrgSeed s = ThreeCompanies();
  s.Sql += "INSERT INTO dept (deptid, superid, companyid, caption, sortnum) VALUES ('17', '15', 1, '产品组', 2);";
  return s;
}

/// The children's names under a department in the model, joined ",".
std::string ModelChildren(TOrgModel& M, int32_t Eid, const std::string& Bm) {
  // Follows the order of obj, so the result shows the positions too. The department must exist, as
  // the pointer is used without a check.
  std::string out;
  for (const TDepartment* d : M.Department(Eid, Bm)->obj) out += (out.empty() ? "" : ",") + d->name;
  return out;
}

/// The same from the main tree.
std::string TreeChildren(TOrgPage& Page, const std::string& Key) {
  const QModelIndex n = Page.vstModel->GetNodeByKey(Key);
  std::string out;
  for (int r = 0; r < Page.vstModel->rowCount(n); ++r)
    out += (out.empty() ? "" : ",") + Page.vstModel->Record(Page.vstModel->index(r, 0, n))->name;
  return out;
}

std::string DbChildren(const std::string& Db, const std::string& Parent) {
  // Sorts by sortnum, with deptid settling ties. The rows come back joined by "|", while the model
  // and tree helpers join with ",", so the expected strings differ in their separator.
  return QueryTestDb(Db, "SELECT caption FROM dept WHERE companyid = 1 AND superid = '" + Parent + "' ORDER BY sortnum, deptid");
}

// A failing QVERIFY returns from this helper only. The test is marked as failed, but the caller
// goes on with the node that was current before.
void Select(TOrgPage& Page, const std::string& Key) {
  const QModelIndex i = Page.vstModel->GetNodeByKey(Key);
  QVERIFY(i.isValid());
  Page.vst->setCurrentIndex(i);
}

// Shown can't tell a second success message from the first one. Counting exact matches lets a test
// wait for the answer to each add in turn.
size_t Count(const TTestPrompter& P, const std::string& Text) {
  return static_cast<size_t>(std::count_if(P.Messages.begin(), P.Messages.end(), [&](const auto& m) { return m.Text == Text; }));
}

// Searches from the end, because other requests may have followed the one wanted. The packet stays
// owned by Sent, and the result is null when Cmd was never sent.
TIMPacket* LastSent(TConsoleUiFixture& F, const std::string& Cmd) {
  for (auto it = F.Sent.rbegin(); it != F.Sent.rend(); ++it)
    if ((*it)->Cmd() == Cmd) return it->get();
  return nullptr;
}

/// Types Name, picks the place (-1: last) and clicks "确定(&O)".
void Enter(Tfrmbox& Box, const std::string& Name, int Before) {
  // Before is a row of cmb_dept, which lists the present siblings, so the same number can mean
  // another department after each add.
  Box.edt_depart->setText(QString::fromStdString(Name));
  (Before < 0 ? Box.RzRadioButton1 : Box.RzRadioButton2)->setChecked(true);
  if (Before >= 0) Box.cmb_dept->setCurrentIndex(Before);
  Box.btn_ok->click();
}
}  // namespace

// Every test takes a fresh database, then follows a change through three places that must agree:
// the rows on the server, the order in the model and the nodes of the tree.
class DeptDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void AddsLastAndBeforeSiblings() {
    TConsoleUiFixture f("ui_dept_add", Seed());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    TOrgPage& page = *f.Main()->ts_userinfor;
    TOrgModel& m = f.Main()->Model();
    // With no current node there is no parent to add to, so the action has to be disabled.
    page.vst->setCurrentIndex({});
    QVERIFY(!f.Main()->box_deptadd->isEnabled());
    Select(page, "1_15");
    QVERIFY(f.Main()->box_deptadd->isEnabled());
    f.Runner.Script = [&](QDialog& d) {
      auto& box = static_cast<Tfrmbox&>(d);
      QCOMPARE(box.windowTitle(), QString("添加部门"));
      QCOMPARE(box.cmb_parentdept->currentText(), QString("研发部"));
      QCOMPARE(box.cmb_dept->count(), 2);
      QVERIFY(!box.cmb_dept->isEnabled());
      // Refused before any request.
      const size_t sent = f.Sent.size();
      Enter(box, "测试组", -1);
      QVERIFY(f.Prompts.Shown("同级部门下部门名称为 '测试组' 已经存在！"));
      // The blanks are cut off before the name is compared, as the message quotes it without them.
      // A department may not carry its parent's name.
      Enter(box, " 研发部 ", -1);
      QVERIFY(f.Prompts.Shown("添加的部门名称 '研发部' 和父部门名称相同！"));
      QCOMPARE(f.Sent.size(), sent);
      // Last, before the first, before a later sibling; the dialog stays open.
      Enter(box, "  新组 ", -1);
      QVERIFY(WaitEvents([&] { return Count(f.Prompts, "添加部门成功！") == 1; }));
      QCOMPARE(JsonText(LastSent(f, "DepartmentAdd")->Heads(), "name"), std::string("新组"));
      // The list of siblings grows with the add, from 2 to 3, so the next place can be picked in
      // the same dialog.
      QCOMPARE(box.cmb_dept->count(), 3);
      // Row 0 is 测试组, which makes the list 甲组, 测试组, 产品组, 新组. Row 2 is then 产品组, and the next add
      // lands between 测试组 and 产品组.
      Enter(box, "甲组", 0);
      QVERIFY(WaitEvents([&] { return Count(f.Prompts, "添加部门成功！") == 2; }));
      Enter(box, "乙组", 2);  // before 产品组
      QVERIFY(WaitEvents([&] { return Count(f.Prompts, "添加部门成功！") == 3; }));
      QVERIFY(box.isVisible());
    };
    f.Main()->box_deptadd->trigger();
    // One run is the login and the other is this dialog, so all three adds happened without
    // opening it again.
    QCOMPARE(f.Runner.Runs, 2);
    const std::string want = "甲组,测试组,乙组,产品组,新组";
    QCOMPARE(ModelChildren(m, 1, "15"), want);
    QCOMPARE(TreeChildren(page, "1_15"), want);
    // The model and tree are compared at once, but the order in the database is polled, since it
    // may be written after the add was reported as successful.
    QVERIFY(WaitEvents([&] { return DbChildren("ui_dept_add", "15") == "甲组|测试组|乙组|产品组|新组"; }));
    std::string sorts;
    // Inserting in the middle has to renumber the later siblings, so the five children carry 1 to
    // 5 with no gap or repeat.
    for (const TDepartment* d : m.Department(1, "15")->obj) sorts += std::to_string(d->sortnumber);
    QCOMPARE(sorts, std::string("12345"));
    // The new department is selected.
    QCOMPARE(page.ClickedNode()->name, std::string("乙组"));
    // A refused add (unknown parent) changes nothing.
    TDepartment* ghost = m.NewDepartment();
    // The department is made by the model but never put in the tree, and no row in the database
    // has the id 999. The console can therefore offer it as a parent while the server has to
    // refuse the add. The test frees it once the dialog is done.
    ghost->tag = 2;
    ghost->eid = 1;
    ghost->bm = "999";
    ghost->name = "幽灵";
    f.Runner.Script = [&](QDialog& d) {
      auto& box = static_cast<Tfrmbox&>(d);
      box.SetParentEntry(ghost);
      Enter(box, "无处", -1);
      QVERIFY(WaitEvents([&] { return f.Prompts.Shown("添加部门失败！"); }));
    };
    f.Main()->box_deptadd->trigger();
    QCOMPARE(QueryTestDb("ui_dept_add", "SELECT COUNT(*) FROM dept WHERE caption = '无处'"), std::string("0"));
    m.FreeDepartment(ghost);
  }

  // Each step starts from the result of the one before. Under 15 the order goes from 质量组, 产品组 to
  // 产品组, 质量组, and then 质量组 moves below 产品组. Changing an early step changes what the later ones
  // must expect.
  void EditsNameParentAndPosition() {
    TConsoleUiFixture f("ui_dept_edit", Seed());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    TOrgPage& page = *f.Main()->ts_userinfor;
    TOrgModel& m = f.Main()->Model();
    // Rename: the next sibling is the chosen place, so nothing moves.
    Select(page, "1_16");
    f.Runner.Script = [&](QDialog& d) {
      auto& box = static_cast<Tfrmbox&>(d);
      QCOMPARE(box.windowTitle(), QString("修改部门"));
      // The dialog opens on the department's present place: 测试组 stands before 产品组, so "before" is
      // checked with that sibling chosen. Leaving this alone keeps the position.
      QVERIFY(box.RzRadioButton2->isChecked());
      QCOMPARE(box.cmb_dept->currentText(), QString("产品组"));
      box.edt_depart->setText(" 质量组 ");
      box.btn_ok->click();
      QVERIFY(WaitEvents([&] { return !box.isVisible(); }));
    };
    f.Main()->box_deptedit->trigger();
    QVERIFY(f.Prompts.Shown("修改部门成功"));
    QCOMPARE(DbChildren("ui_dept_edit", "15"), std::string("质量组|产品组"));
    QCOMPARE(TreeChildren(page, "1_15"), std::string("质量组,产品组"));
    // Position only: 产品组 before 质量组.
    Select(page, "1_17");
    // The count is also the index of the next request to be sent. The size check after the dialog
    // must come before Sent[edits] is read, or the index could lie past the end.
    const size_t edits = f.Sent.size();
    f.Runner.Script = [&](QDialog& d) {
      auto& box = static_cast<Tfrmbox&>(d);
      QVERIFY(box.RzRadioButton1->isChecked());  // the last child
      box.RzRadioButton2->setChecked(true);
      box.cmb_dept->setCurrentIndex(0);
      box.btn_ok->click();
      QVERIFY(WaitEvents([&] { return !box.isVisible(); }));
    };
    f.Main()->box_deptedit->trigger();
    QVERIFY(f.Sent.size() > edits);
    QCOMPARE(f.Sent[edits]->Cmd(), std::string("DepartmentEdit"));
    QVERIFY(WaitEvents([&] { return DbChildren("ui_dept_edit", "15") == "产品组|质量组"; }));
    QCOMPARE(ModelChildren(m, 1, "15"), std::string("产品组,质量组"));
    QCOMPARE(TreeChildren(page, "1_15"), std::string("产品组,质量组"));
    // Unchanged: nothing sent.
    const size_t before = f.Sent.size();
    f.Runner.Script = [&](QDialog& d) {
      // With nothing to send there is no answer to wait for, so the dialog must already be closed
      // when click() returns.
      static_cast<Tfrmbox&>(d).btn_ok->click();
      QVERIFY(!d.isVisible());
    };
    f.Main()->box_deptedit->trigger();
    QCOMPARE(f.Sent.size(), before);
    // Re-parent through the picker: 质量组 under 产品组; 研发部 cannot go below itself.
    Select(page, "1_16");
    // The parent button opens the picker through the same runner, so this script is entered a
    // second time while its first call is still inside click(). The object name tells the two
    // dialogs apart.
    f.Runner.Script = [&](QDialog& d) {
      if (d.objectName() == "frmdeptinfo") {
        auto& picker = static_cast<Tfrmdeptinfo&>(d);
        QCOMPARE(picker.vstModel->Record(picker.vst->currentIndex())->bm, std::string("15"));
        picker.SelectDept(1, "17");
        picker.findChild<QPushButton*>("btn_ok")->click();
        return;
      }
      auto& box = static_cast<Tfrmbox&>(d);
      box.btn_parentdept->click();
      // The picker has finished by the time click() returns, so the new parent can be read at
      // once. 产品组 has no children yet, which leaves no sibling to be placed before.
      QCOMPARE(box.cmb_parentdept->currentText(), QString("产品组"));
      QCOMPARE(box.cmb_dept->count(), 0);
      box.btn_ok->click();
      QVERIFY(WaitEvents([&] { return !box.isVisible(); }));
    };
    f.Main()->box_deptedit->trigger();
    QVERIFY(WaitEvents([&] { return DbChildren("ui_dept_edit", "17") == "质量组"; }));
    QCOMPARE(ModelChildren(m, 1, "17"), std::string("质量组"));
    QCOMPARE(TreeChildren(page, "1_17"), std::string("质量组"));
    QCOMPARE(TreeChildren(page, "1_15"), std::string("产品组"));
    Select(page, "1_15");
    f.Runner.Script = [&](QDialog& d) {
      if (d.objectName() == "frmdeptinfo") {
        auto& picker = static_cast<Tfrmdeptinfo&>(d);
        // After the last step 16 lies under 17, which lies under 15. Choosing it as the parent of
        // 15 would close a loop, so the picker stays open and the box still names the company as
        // the parent.
        picker.SelectDept(1, "16");
        picker.findChild<QPushButton*>("btn_ok")->click();
        QVERIFY(d.isVisible());  // refused
        return;
      }
      auto& box = static_cast<Tfrmbox&>(d);
      box.btn_parentdept->click();
      QCOMPARE(box.cmb_parentdept->currentText(), QString("甲"));
    };
    f.Main()->box_deptedit->trigger();
  }

  // Needs a company node: on a department the action only shows a message, and the run count stays
  // at the login's 1.
  void RenamesACompany() {
    TConsoleUiFixture f("ui_company", Seed());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    TOrgPage& page = *f.Main()->ts_userinfor;
    Select(page, "1_15");
    f.Main()->company_edit->trigger();
    QVERIFY(f.Prompts.Shown("请选中单位节点"));
    QCOMPARE(f.Runner.Runs, 1);  // the login only
    Select(page, "1");
    const size_t sent = f.Sent.size();
    f.Runner.Script = [&](QDialog& d) {
      auto& box = static_cast<Tfrmbox&>(d);
      QCOMPARE(box.windowTitle(), QString("修改单位名称"));
      QCOMPARE(box.edt_name->text(), QString("甲"));
      box.btn_cpname->click();  // its own name: nothing
      QVERIFY(box.isVisible());
      box.edt_name->setText("乙 ");
      box.btn_cpname->click();
      QVERIFY(f.Prompts.Shown("公司名称：'乙' 已经存在！"));
      // Covers both tries above: neither the unchanged name nor the name of company 2, typed with
      // a trailing blank, may reach the server.
      QCOMPARE(f.Sent.size(), sent);
      box.edt_name->setText(" 甲方 ");
      box.btn_cpname->click();
      QVERIFY(WaitEvents([&] { return !box.isVisible(); }));
    };
    f.Main()->company_edit->trigger();
    QVERIFY(f.Prompts.Shown("公司名称：'甲方' 修改成功！"));
    QCOMPARE(QueryTestDb("ui_company", "SELECT caption FROM company WHERE companyid = 1"), std::string("甲方"));
    QCOMPARE(f.Main()->Model().Company(1)->name, std::string("甲方"));
    // The tree shows the name followed by the company id in brackets, so the node's text has to be
    // rebuilt after the rename.
    QCOMPARE(page.vstModel->GetNodeByKey("1").data().toString(), QString("甲方[1]"));
  }
};

QTEST_MAIN(DeptDialogTest)
#include "DeptDialogTest.moc"
