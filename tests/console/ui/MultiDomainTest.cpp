// "多域管理" against `server manager`: initialised for three companies and a head office,
// a company added and one removed, saved, loaded again; every view_ref row keeps its
// company's caption. A manager of one company is refused the setting and the page does nothing.
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include "ConsoleUiFixture.h"
#include "console/ui/pages/MainWindow.h"
#include "console/ui/pages/MultiDomainPage.h"
#include "console/ui/pages/MultiSelectDialog.h"
#include "console/ui/pages/PageHost.h"

using namespace corlane;

namespace {
// Company 30 joins the three that ThreeCompanies() brings, so the page starts with four nodes and
// a company that can serve as head office.
TOrgSeed Seed() {
  TOrgSeed s = ThreeCompanies();
  s.Sql += "INSERT INTO company (companyid, caption) VALUES (30, '总公司');";
  return s;
}

// Returns null when the page is missing, is of another class, or shows neither one answer nor a
// view text within 60 seconds, so callers have to check the pointer before using it.
TfrmMultiDomainEx* OpenPage(TConsoleUiFixture& F) {
  F.Main()->act_user_MultiDom->trigger();
  auto* page = dynamic_cast<TfrmMultiDomainEx*>(F.Main()->PageHost()->Find("multidomainEx"));
  if (page && !WaitEvents([&] { return page->Answers() == 1 || !page->MuiltViewJSON.empty(); }, 60000)) return nullptr;
  return page;
}

// Looks through the top-level nodes for the company id and gives null when the tree has no such
// company.
QTreeWidgetItem* Company(QTreeWidget* Tree, int32_t Eid) {
  for (int i = 0; i < Tree->topLevelItemCount(); ++i)
    if (TfrmMultiDomainEx::NodeCompany(Tree->topLevelItem(i)) == Eid) return Tree->topLevelItem(i);
  return nullptr;
}

// Keeps the order of the tree, so a comparison with this list checks the order of the companies as
// well as their presence.
QList<int32_t> Shown(QTreeWidget* Tree) {
  QList<int32_t> out;
  for (int i = 0; i < Tree->topLevelItemCount(); ++i) out << TfrmMultiDomainEx::NodeCompany(Tree->topLevelItem(i));
  return out;
}

int Count(const std::vector<std::string>& Cmds, const std::string& Cmd) {
  return static_cast<int>(std::count(Cmds.begin(), Cmds.end(), Cmd));
}

// Gives one row per view of company 0, its captions joined in sortnum order; both orderings make
// the text comparable as a whole. The inner join leaves out a view without view_ref rows.
const char* kRefs =
    "SELECT v.viewid, GROUP_CONCAT(r.caption ORDER BY r.sortnum SEPARATOR ',') FROM view_info v "
    "JOIN view_ref r ON r.viewid = v.viewid WHERE v.companyid = 0 GROUP BY v.viewid ORDER BY v.viewid";
}  // namespace

class MultiDomainTest : public QObject {
  Q_OBJECT

 private slots:
  // The stages build on one another: what one stage stores is the start of the next, so they can't
  // be reordered.
  void InitialiseAddRemoveSaveReload() {
    TConsoleUiFixture f("ui_multidomain", Seed());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    // Views belong to one company: not for the manager of several.
    f.Main()->user_view_set->trigger();
    QVERIFY(f.Prompts.Shown("请用指定的单位账户登录，您现在的身份是多域管理员！"));
    QVERIFY(!f.Main()->frmview);
    TfrmMultiDomainEx* page = OpenPage(f);
    QVERIFY(page);
    // "[]" stands for no views and is still a non-empty text, which tells this state from the
    // refused setting, where the text stays empty.
    QCOMPARE(page->MuiltViewJSON, std::string("[]"));
    QCOMPARE(page->tv_group->topLevelItemCount(), 4);

    // No head office yet.
    page->Button1Click();
    QVERIFY(f.Prompts.Shown("请您指定总公司节点！"));
    // The script plays the user while the picker is open, so it has to be set before the click.
    // The first OK comes without a chosen node and only prompts; the second takes the fourth node,
    // company 30.
    f.Runner.Script = [](QDialog& d) {
      auto& picker = static_cast<TfrmMulitSelect&>(d);
      picker.btn_okClick();  // nothing pressed
      picker.Gnode = picker.tv_group->topLevelItem(3);
      picker.btn_okClick();
    };
    page->btn_MultDomSetClick();
    f.Runner.Script = nullptr;
    QVERIFY(f.Prompts.Shown("请选中公司节点！"));
    QCOMPARE(page->edt_Node->text(), QString::fromUtf8("总公司"));
    QCOMPARE(HeadOfficeID, 30);

    page->Button1Click();
    QVERIFY(WaitEvents([&] { return f.Prompts.Shown("初始化成功！"); }, 60000));
    QCOMPARE(f.Query(kRefs), std::string("1\t甲,总公司\n2\t乙,总公司\n11\t丙,总公司\n30\t总公司"));
    // Saving right after the initialisation sends nothing.
    const int saves = Count(f.SentCommands(), "MuitiDomainEx");
    page->Button8Click();
    QCOMPARE(Count(f.SentCommands(), "MuitiDomainEx"), saves);

    // Company 2 sees 丙 and no longer the head office; its own company stays.
    page->ShowView(Company(page->tv_group, 2));
    QCOMPARE(Shown(page->tv_view), QList<int32_t>({2, 30}));
    page->SelectNode = Company(page->vt_select, 11);
    // The second call adds the same node again: it has to prompt and leave company 11 in the list
    // once.
    page->AddCompany();
    page->AddCompany();
    QVERIFY(f.Prompts.Shown("公司：丙 已经存在！"));
    page->ViewNode = Company(page->tv_view, 30);
    page->RemoveCompany();
    // Removing 30 has left {2, 11}; this removal aims at the view's own company and has to be
    // ignored.
    page->ViewNode = Company(page->tv_view, 2);
    page->RemoveCompany();
    QCOMPARE(Shown(page->tv_view), QList<int32_t>({2, 11}));
    page->Button8Click();
    QVERIFY(WaitEvents([&] { return f.Prompts.Shown("保存成功！"); }, 60000));
    QCOMPARE(f.Query(kRefs), std::string("1\t甲,总公司\n2\t乙,丙\n11\t丙,总公司\n30\t总公司"));

    // Loaded again (members without captions), changed and saved: the captions stay.
    const int answers = page->Answers();
    page->Load();
    // Answers() keeps counting over the page's life, so the wait is for one more than before; the
    // old content alone can't satisfy it.
    QVERIFY(WaitEvents([&] { return page->Answers() == answers + 1; }, 60000));
    page->ShowView(Company(page->tv_group, 2));
    QCOMPARE(Shown(page->tv_view), QList<int32_t>({2, 11}));
    page->ShowView(Company(page->tv_group, 30));
    page->SelectNode = Company(page->vt_select, 1);
    page->AddCompany();
    // The first save's message is still recorded and would end the wait below at once, before the
    // second save is stored.
    f.Prompts.Messages.clear();
    page->Button8Click();
    QVERIFY(WaitEvents([&] { return f.Prompts.Shown("保存成功！"); }, 60000));
    QCOMPARE(f.Query(kRefs), std::string("1\t甲,总公司\n2\t乙,丙\n11\t丙,总公司\n30\t总公司,甲"));
    QCOMPARE(f.Query("SELECT COUNT(*) FROM view_ref WHERE caption = ''"), std::string("0"));
  }

  void ARefusedSettingLeavesThePageEmpty() {
    TConsoleUiFixture f("ui_multidomain_refused", Seed());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain("1", "boss", "secret"));
    f.Main()->act_user_MultiDom->trigger();
    auto* page = dynamic_cast<TfrmMultiDomainEx*>(f.Main()->PageHost()->Find("multidomainEx"));
    QVERIFY(page);
    QVERIFY(WaitEvents([&] { return page->Answers() == 1; }, 60000));
    QVERIFY(page->MuiltViewJSON.empty());
    // No views were loaded, so neither showing a company nor adding one may put a row into
    // tv_view, and the save after it has nothing to send.
    page->ShowView(Company(page->tv_group, 1));
    page->SelectNode = Company(page->vt_select, 2);
    page->AddCompany();
    QCOMPARE(page->tv_view->topLevelItemCount(), 0);
    page->Button8Click();
    QCOMPARE(Count(f.SentCommands(), "MuitiDomainEx"), 0);
  }
};

// The Q_OBJECT class is declared in this .cpp, so its moc output has to be included here as well.
QTEST_MAIN(MultiDomainTest)
#include "MultiDomainTest.moc"
