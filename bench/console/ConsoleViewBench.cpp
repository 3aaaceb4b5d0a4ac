// The view pages for a 50 000-employee company in 2 000 departments against `server manager`
// on the private MariaDB: the editor's step 2 after "下一步(&N)", a view of 2 000 nodes and
// 5 000 personal rights stored and opened again, the multi-domain initialisation for 500
// companies, and the longest main-thread stall (10 ms probe) over all of it.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchLine.h"
#include "ConsoleUiFixture.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/GlobalIdModule.h"
#include "console/ui/pages/MainWindow.h"
#include "console/ui/pages/MultiDomainPage.h"
#include "console/ui/pages/MultiSelectDialog.h"
#include "console/ui/pages/PageHost.h"
#include "console/ui/pages/ViewDropTree.h"
#include "console/ui/pages/ViewListPage.h"
#include "console/ui/pages/ViewWizard.h"

using namespace corlane;

namespace {
TOrgSeed Organisation(int Employees, int Depts, int Companies) {
  const std::string seq = [](int n) {
    return "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < " + std::to_string(n) + ") ";
  }(std::max(Employees, Companies));
  return {
      "SET SESSION max_recursive_iterations = 1000000;"
      "INSERT INTO company (companyid, caption) " +
      seq + "SELECT n, CONCAT('公司', n) FROM s WHERE n <= " + std::to_string(Companies) +
      ";"
      "INSERT INTO dept (deptid, superid, companyid, caption, sortnum) " +
      seq +
      "SELECT CAST(100000 + n AS CHAR), IF(n <= 20, '0', CAST(100000 + (n % 20) + 1 AS CHAR)), 1, CONCAT('部门', n), n "
      "FROM s WHERE n <= " +
      std::to_string(Depts) +
      ";"
      "INSERT INTO employee (userid, username, password, realname) " +
      seq + "SELECT 1000000 + n, CONCAT('user', n), '', CONCAT('员工', n) FROM s WHERE n <= " + std::to_string(Employees) +
      ";"
      "INSERT INTO deptemp (userid, deptid, companyid, sortnum) SELECT userid, CAST(100000 + (userid % " +
      std::to_string(Depts) +
      ") + 1 AS CHAR), 1, 0 FROM employee;"
      "UPDATE global_value SET KeyValue = 2000000 WHERE typeid IN (1, 3, 4);"
      "INSERT INTO manager_user (logname, password, companyid) VALUES ('admin', UPPER(MD5('secret')), 0),"
      " ('boss', UPPER(MD5('secret')), 1);"};
}
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool smoke = argc > 1 && std::string(argv[1]) == "--smoke";
  const int employees = smoke ? 2000 : 50000, depts = smoke ? 200 : 2000, companies = smoke ? 50 : 500;
  const int nodes = depts, rights = smoke ? 500 : 5000;
  TConsoleUiFixture f("bench_console_views", Organisation(employees, depts, companies), 60000);
  if (!f.StartMain("1", "boss", "secret")) {
    std::fprintf(stderr, "the login did not complete\n");
    return 1;
  }
  QElapsedTimer probeClock;
  probeClock.start();
  // The probe counts only while a user's step runs (Measuring), not the bench's own set-up.
  qint64 lastTick = -1, maxStall = 0;
  bool measuring = false;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = probeClock.elapsed();
    if (measuring && lastTick >= 0) maxStall = std::max(maxStall, now - lastTick - 10);
    lastTick = now;
  });
  probe.start(10);
  const auto measure = [&](bool On) {
    QApplication::processEvents();
    if (!On && std::getenv("ORV_BENCH_TRACE")) std::fprintf(stderr, "stall so far %lld ms\n", static_cast<long long>(maxStall));
    lastTick = probeClock.elapsed();  // a step that blocks from here on counts
    measuring = On;
  };

  f.Main()->user_view_set->trigger();
  Tfrmview* list = f.Main()->frmview;
  WaitEvents([&] { return list->btn_add->isEnabled(); });
  int32_t viewId = 0;
  qint64 step2 = -1, saved = -1, reopened = -1, viewNodes = 0;
  QElapsedTimer t;
  f.Runner.Script = [&](QDialog& d) {
    auto& e = static_cast<Tfrmviewinfo&>(d);
    e.edt_viewname->setText("bench");
    measure(true);
    t.start();
    e.Next1();
    QApplication::processEvents();
    step2 = t.elapsed();
    measure(false);
    viewId = e.gviewId;
    QTreeWidgetItem* root = e.tv_viewtree->topLevelItem(0);
    for (QTreeWidgetItemIterator it(e.tv_group); *it && root->childCount() < nodes; ++it) {
      TDepartment* dept = Tfrmviewinfo::DeptOf(*it);
      if (dept && !dept->bm.empty()) e.AddFromOrg(*it, root, mkLastChild);
    }
    for (int i = 0; i < rights; ++i) e.SetRight(1000001 + i, 512 + i % 200);
    e.Next2();
    for (int i = 0; i < root->childCount(); ++i)
      if (Tfrmviewinfo::Image(root->child(i)) == viNode) ++viewNodes;
    f.Prompts.Messages.clear();
    measure(true);
    t.start();
    e.Finish();
    WaitEvents([&] { return f.Prompts.Shown("添加视图成功!"); }, 60000);
    saved = f.Prompts.Shown("添加视图成功!") ? t.elapsed() : -1;
    measure(false);
  };
  list->btn_addClick();
  Line("wizard_step2_shown", step2);
  Line("view_nodes", viewNodes, "count");
  Line("view_saved", saved);
  for (const auto& r : f.Sent)
    if (r->Cmd() == "viewhandle") Line("view_save_head", static_cast<qint64>(JsonText(r->Heads(), "json").size()), "bytes");
  if (!f.Prompts.Shown("添加视图成功!")) {
    const std::string log = f.Server().Log();
    std::fprintf(stderr, "not stored; the server's log ends:\n%s\n",
                 log.substr(log.size() > 2000 ? log.size() - 2000 : 0).c_str());
  }

  f.Runner.Script = [&](QDialog& d) {
    auto& e = static_cast<Tfrmviewinfo&>(d);
    e.Next1();
    QApplication::processEvents();
    reopened = t.elapsed();
    measure(false);
    Line("view_reopened_rights", static_cast<qint64>(e.Rights().size()), "count");
    e.reject();
  };
  measure(true);
  t.start();
  list->tv_view->setCurrentItem(list->ViewNode(viewId));
  list->btn_editClick();
  WaitEvents([&] { return reopened >= 0; }, 60000);
  Line("view_reopened", reopened);
  f.Runner.Script = nullptr;
  Line("views_max_main_thread_stall", maxStall);

  // The multi-domain page as the manager of every company.
  if (!f.StartMain("0", "admin", "secret")) {
    std::fprintf(stderr, "the second login did not complete\n");
    return 1;
  }
  maxStall = 0;
  f.Main()->act_user_MultiDom->trigger();
  auto* md = dynamic_cast<TfrmMultiDomainEx*>(f.Main()->PageHost()->Find("multidomainEx"));
  WaitEvents([&] { return md->Answers() > 0; });
  HeadOfficeID = 1;
  HeadOfficeName = "公司1";
  md->edt_Node->setText(QString::fromStdString(HeadOfficeName));
  f.Prompts.Messages.clear();
  measure(true);
  t.start();
  md->Button1Click();
  WaitEvents([&] { return f.Prompts.Shown("初始化成功！"); }, 60000);
  measure(false);
  Line("multidomain_initialised", t.elapsed());
  Line("multidomain_views", std::stoll(f.Query("SELECT COUNT(*) FROM view_info WHERE companyid = 0")), "count");
  Line("multidomain_max_main_thread_stall", maxStall);
  const bool done = saved >= 0 && reopened >= 0 && f.Prompts.Shown("初始化成功！");
  if (!done) std::fprintf(stderr, "a step did not complete\n");
  return done ? 0 : 1;
}
