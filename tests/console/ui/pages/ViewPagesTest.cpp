// "视图配置" and its editor against `server manager`: a view made of a department, a label, a
// placed user and a member's own right, stored, reopened and stored again unchanged; the
// right of a member under a department the edit never expanded; the list after an edit and
// with two views of one caption; view ids of two consoles; a login whose "GetID" went
// unanswered.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest>

#include "ConsoleUiFixture.h"
#include "console/net/ConsoleHeads.h"
#include "console/net/IMHttpTask.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/GlobalIdModule.h"
#include "console/ui/core/RequestQueue.h"
#include "console/ui/core/ViewHandle.h"
#include "console/ui/pages/MainWindow.h"
#include "console/ui/pages/ViewDropTree.h"
#include "console/ui/pages/ViewListPage.h"
#include "console/ui/pages/ViewWizard.h"

using namespace corlane;

namespace {
const char* kRows =
    "SELECT CONCAT_WS(',', viewid, caption, description, companyid, defaultright) FROM view_info UNION ALL "
    "SELECT * FROM (SELECT CONCAT_WS(',', 'ref', nodeid, parentnodeid, viewid, sortnum, caption) FROM view_ref "
    "ORDER BY viewid, nodeid) r UNION ALL "
    "SELECT * FROM (SELECT CONCAT_WS(',', 'node', nodeid, nodetype, nodedataid, viewid, companyid, IFNULL(tag, 'null')) "
    "FROM view_node ORDER BY viewid, nodeid) n UNION ALL "
    "SELECT * FROM (SELECT CONCAT_WS(',', 'user', viewid, userid, userright) FROM view_user ORDER BY viewid, userid) u";

Tfrmview* OpenList(TConsoleUiFixture& F, int Views) {
  F.Main()->user_view_set->trigger();
  Tfrmview* page = F.Main()->frmview;
  if (page && !WaitEvents([&] { return page->tv_view->topLevelItemCount() == Views; }, 60000)) return nullptr;
  return page;
}

QTreeWidgetItem* Caption(QTreeWidget* Tree, const char* Text) {
  return Tfrmviewinfo::FindNode(Tree, [&](QTreeWidgetItem* n) { return n->text(0) == QString::fromUtf8(Text); });
}

/// Clicks a department node and waits for its members.
bool Expand(Tfrmviewinfo& E, QTreeWidget* Tree, QTreeWidgetItem* Node) {
  E.ClickNode(Tree, Node);
  return WaitEvents([&] { return E.PendingLoads() == 0; }, 60000);
}

/// Runs the editor that the list page opens with Script, then waits for the prompt Done.
bool RunEditor(TConsoleUiFixture& F, const std::function<void()>& Open, const std::function<void(Tfrmviewinfo&)>& Script,
               const std::string& Done) {
  F.Prompts.Messages.clear();
  bool ran = false;
  F.Runner.Script = [&](QDialog& d) {
    auto* e = dynamic_cast<Tfrmviewinfo*>(&d);
    if (!e) return;
    ran = true;
    Script(*e);
    WaitEvents([&] { return !e->isVisible(); }, 60000);
  };
  Open();
  const bool shown = WaitEvents([&] { return ran && F.Prompts.Shown(Done); }, 60000);
  F.Runner.Script = nullptr;
  return shown;
}

/// Step 1, 2 and 3 unchanged, then "完成(&O)".
void SaveUnchanged(Tfrmviewinfo& E) {
  E.Next1();
  E.Next2();
  E.Finish();
}

void EditSelected(Tfrmview& Page, int32_t ViewId) {
  Page.tv_view->setCurrentItem(Page.ViewNode(ViewId));
  Page.btn_editClick();
}
}  // namespace

class ViewPagesTest : public QObject {
  Q_OBJECT

 private slots:
  void StoredReopenedAndStoredAgain() {
    TConsoleUiFixture f("ui_views", ThreeCompanies());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain("1", "boss", "secret"));
    Tfrmview* page = OpenList(f, 0);
    QVERIFY(page);
    QVERIFY(page->btn_add->isEnabled());

    int32_t viewId = 0;
    QVERIFY(RunEditor(
        f, [&] { page->btn_addClick(); },
        [&](Tfrmviewinfo& e) {
          e.edt_viewname->setText(QString::fromUtf8("项目视图"));
          e.view_descs->setPlainText(QString::fromUtf8("说明"));
          e.rb_levelx->setChecked(true);
          e.cb_level->setCurrentIndex(4);  // level 5
          e.Next1();
          QCOMPARE(e.pc_view->currentWidget(), e.ts_add);
          viewId = e.gviewId;
          QTreeWidgetItem* root = e.tv_viewtree->topLevelItem(0);
          QTreeWidgetItem* dept = Caption(e.tv_group, "研发部");
          QVERIFY(dept && root);
          QVERIFY(e.AddFromOrg(dept, root, mkLastChild));
          e.tv_viewtree->setCurrentItem(root);
          QTreeWidgetItem* label = e.AddLabel(true, "项目组");
          QVERIFY(label);
          QVERIFY(Expand(e, e.tv_group, Caption(e.tv_group, "测试组")));
          QTreeWidgetItem* wang = Caption(e.tv_group, "王五");
          QVERIFY(wang);
          QVERIFY(e.AddFromOrg(wang, label, mkLastChild));
          // The same user twice under one node is refused.
          QVERIFY(!e.AddFromOrg(wang, label, mkLastChild));
          QVERIFY(f.Prompts.Shown("同一部门下的人员 '王五'已经存在！"));
          // A user placed before a node is a user of the view as one placed below.
          QVERIFY(Expand(e, e.tv_group, Caption(e.tv_group, "研发部")));
          QVERIFY(e.AddFromOrg(Caption(e.tv_group, "张三"), label, mkBefore));
          QCOMPARE(label->parent()->indexOfChild(label), 2);
          // A department never lands inside itself.
          QVERIFY(!e.AddFromOrg(dept, Caption(e.tv_viewtree, "测试组"), mkLastChild));
          QVERIFY(f.Prompts.Shown("同一部门节点不能存在于自身的子部门中！"));
          // A member of the department in the view gets a right of his own.
          QTreeWidgetItem* viewDept = Caption(e.tv_viewtree, "研发部");
          QVERIFY(Expand(e, e.tv_viewtree, viewDept));
          QCOMPARE(viewDept->childCount(), 3);  // 测试组, 张三, 李四
          e.Next2();
          QTreeWidgetItem* li = Caption(e.tv_right, "李四");
          QVERIFY(li);
          e.ClickNode(e.tv_right, li);
          QVERIFY(e.rb_default->isChecked());
          e.rb_custom->setChecked(true);
          e.cb_uhide->setChecked(true);
          e.Finish();
        },
        "添加视图成功!"));
    QVERIFY(viewId > 1000 + 50);
    QCOMPARE(page->tv_view->topLevelItemCount(), 1);
    const std::string stored = f.Query(kRows);
    QVERIFY2(stored.find(",项目视图,说明,1,5") != std::string::npos, stored.c_str());
    QVERIFY2(stored.find("user," + std::to_string(viewId) + ",102,512") != std::string::npos, stored.c_str());
    QVERIFY2(stored.find(",项目组") != std::string::npos, stored.c_str());
    QVERIFY2(stored.find(",0,103,") != std::string::npos, stored.c_str());  // the placed users' nodes
    QVERIFY2(stored.find(",0,101,") != std::string::npos, stored.c_str());

    // Reopened, stored unchanged: the same rows (the member's right without expanding).
    QVERIFY(RunEditor(
        f, [&] { EditSelected(*page, viewId); },
        [&](Tfrmviewinfo& e) {
          QCOMPARE(e.edt_viewname->text(), QString::fromUtf8("项目视图"));
          QVERIFY(e.rb_levelx->isChecked());
          QCOMPARE(e.cb_level->currentText(), QString("5"));
          e.Next1();
          QTreeWidgetItem* dept = Caption(e.tv_viewtree, "研发部");
          QVERIFY(dept);
          QVERIFY(Caption(e.tv_viewtree, "王五"));
          e.Next2();
          e.ClickNode(e.tv_right, Caption(e.tv_right, "王五"));
          QVERIFY(e.rb_default->isChecked());
          e.Finish();
        },
        "编辑视图成功!"));
    QCOMPARE(f.Query(kRows), stored);

    // Renamed: the list node and the next edit take the new values.
    QVERIFY(RunEditor(
        f, [&] { EditSelected(*page, viewId); },
        [&](Tfrmviewinfo& e) {
          e.edt_viewname->setText(QString::fromUtf8("新项目视图"));
          e.rb_level0->setChecked(true);
          SaveUnchanged(e);
        },
        "编辑视图成功!"));
    QCOMPARE(page->ViewNode(viewId)->text(0), QString::fromUtf8("新项目视图"));
    QVERIFY(RunEditor(
        f, [&] { EditSelected(*page, viewId); },
        [&](Tfrmviewinfo& e) {
          QCOMPARE(e.edt_viewname->text(), QString::fromUtf8("新项目视图"));
          QVERIFY(e.rb_level0->isChecked());
          SaveUnchanged(e);
        },
        "编辑视图成功!"));
    QCOMPARE(f.Query("SELECT caption, defaultright FROM view_info"), std::string("新项目视图\t0"));
    QCOMPARE(f.Query("SELECT userid, userright FROM view_user"), std::string("102\t512"));

    // A new view of a name in use (any case) is refused on step 1.
    f.Prompts.Messages.clear();
    f.Runner.Script = [&](QDialog& d) {
      auto& e = static_cast<Tfrmviewinfo&>(d);
      e.edt_viewname->setText(QString::fromUtf8(" 新项目视图 "));
      e.Next1();
      QCOMPARE(e.pc_view->currentWidget(), e.ts_name);
      e.reject();
    };
    page->btn_addClick();
    f.Runner.Script = nullptr;
    QVERIFY(f.Prompts.Shown("当前指定的视图名称已经存在！"));

    // Deleting without a selection sends nothing.
    const size_t sent = f.Sent.size();
    page->tv_view->setCurrentItem(nullptr);
    page->btn_delClick();
    QCOMPARE(f.Sent.size(), sent);

    // Deleted: every row goes.
    f.Prompts.Messages.clear();
    page->tv_view->setCurrentItem(page->ViewNode(viewId));
    page->btn_delClick();
    QVERIFY(WaitEvents([&] { return page->tv_view->topLevelItemCount() == 0; }, 60000));
    QVERIFY(f.Prompts.Shown("删除视图：'新项目视图'成功！"));
    QCOMPARE(f.Query(kRows), std::string());
  }

  void TwoViewsOfOneCaptionAndTwoConsoles() {
    TOrgSeed seed = ThreeCompanies();
    seed.Sql +=
        "INSERT INTO view_info (viewid, caption, description, companyid, defaultright) VALUES "
        "(1000000001, '同名', '', 1, 0), (1000000002, '同名', '', 1, 0);"
        // Two label nodes each naming the other as parent.
        "INSERT INTO view_ref (nodeid, parentnodeid, viewid, sortnum, caption) VALUES "
        "(11, 12, 1000000001, 1, 'a'), (12, 11, 1000000001, 1, 'b');"
        "INSERT INTO view_node (nodeid, nodetype, nodedataid, viewid, companyid) VALUES "
        "(11, 3, '', 1000000001, 1), (12, 3, '', 1000000001, 1);";
    TConsoleUiFixture f("ui_views_two", seed);
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain("1", "boss", "secret"));
    Tfrmview* page = OpenList(f, 2);
    QVERIFY(page);
    QVERIFY(page->ViewNode(1000000001) && page->ViewNode(1000000002));
    // Shown again: the list asks again and adds nobody twice.
    int listAnswers = 0;
    SetAnswerObserver([&](TIMPacket* Request, TIMPacket* Answer) {
      if (Request && Answer && Request->Cmd() == "viewlist") ++listAnswers;
    });
    f.Main()->user_view_set->trigger();
    QVERIFY(WaitEvents([&] { return listAnswers == 1; }, 60000));
    SetAnswerObserver(nullptr);
    QCOMPARE(page->tv_view->topLevelItemCount(), 2);

    // A detail whose nodes loop opens with every node below the view.
    int shown = 0;
    f.Runner.Script = [&](QDialog& d) {
      auto& e = static_cast<Tfrmviewinfo&>(d);
      e.Next1();
      shown = 0;
      for (QTreeWidgetItemIterator it(e.tv_viewtree); *it; ++it) ++shown;
      e.reject();
    };
    EditSelected(*page, 1000000001);
    QVERIFY(WaitEvents([&] { return shown > 0; }, 60000));
    f.Runner.Script = nullptr;
    QCOMPARE(shown, 3);

    // A request frees itself after its answer, and one whose page went first calls nothing.
    bool goneCalled = false, liveCalled = false;
    auto* gonePage = new QObject;
    (new TView_Handle(gonePage, 0))->getviewlist(1, [&](const std::vector<TViewListItem>&) { goneCalled = true; });
    delete gonePage;
    QPointer<TView_Handle> live = new TView_Handle(page, 0);
    live->getviewlist(1, [&](const std::vector<TViewListItem>& Views) { liveCalled = Views.size() == 2; });
    QVERIFY(WaitEvents([&] { return liveCalled && !live; }, 60000));
    QVERIFY(!goneCalled);

    // A second console: its own block of view ids; views made by both at once are stored.
    TDataModule_GetID other;
    other.GetID(4, 0, psGetID);
    QVERIFY(WaitEvents([&] { return other.ViewIdsReady(); }, 60000));
    TDataModule_GetID* mine = f.Main()->GetIDModule();
    std::vector<int32_t> a, b;
    for (int i = 0; i < 100; ++i) a.push_back(mine->GetViewId());
    for (int i = 0; i < 100; ++i) b.push_back(other.GetViewId());
    QVERIFY(std::abs(b.front() - a.front()) >= 10000);
    int done = 0;
    std::string results;
    for (int32_t vid : {a.back(), b.back()}) {
      TDepartment root;
      root.viewid = vid;
      std::vector<TViewSaveNode> nodes = {{0, viNode, &root, nullptr, "v" + std::to_string(vid), 0, 1}};
      auto* h = new TView_Handle(page, 0);
      h->view_addtree(BuildViewSave(nodes, {}, 1, 0, 1), 1, [&](const std::string& r, int32_t, const std::string&) {
        results += r;
        ++done;
      });
    }
    QVERIFY(WaitEvents([&] { return done == 2; }, 60000));
    QVERIFY2(results == "成功成功", results.c_str());
    QCOMPARE(f.Query("SELECT COUNT(*) FROM view_info"), std::string("4"));
  }

  void ALoginWithoutViewIdsAsksAgain() {
    TConsoleUiFixture f("ui_views_noid", ThreeCompanies());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    // The login's "GetID" finds no server: no answer.
    int savedPort = 0;
    SetAnswerObserver([&](TIMPacket* Request, TIMPacket*) {
      if (Request && Request->Cmd() == "getusersStream") {
        savedPort = ServerPort;
        ServerPort = 0;
      }
    });
    QVERIFY(f.StartMain("1", "boss", "secret"));
    SetAnswerObserver(nullptr);
    QVERIFY(savedPort != 0);
    ServerPort = savedPort;
    TDataModule_GetID* ids = f.Main()->GetIDModule();
    QVERIFY(!ids->ViewIdsReady());
    QCOMPARE(ids->GetViewId(), 0);
    const auto getIds = [&] {
      const auto c = f.SentCommands();
      return std::count(c.begin(), c.end(), "GetID");
    };
    QCOMPARE(getIds(), 0);
    Tfrmview* page = OpenList(f, 0);
    QVERIFY(page);
    QVERIFY(WaitEvents([&] { return ids->ViewIdsReady(); }, 60000));
    QCOMPARE(getIds(), 1);
    QVERIFY(page->btn_add->isEnabled());
    QVERIFY(ids->GetViewId() > 1000 + 50);
  }
};

QTEST_MAIN(ViewPagesTest)
#include "ViewPagesTest.moc"
