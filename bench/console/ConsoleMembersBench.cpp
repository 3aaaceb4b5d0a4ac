// The roles page and the user picker for 50 000 employees against `server manager` on the
// private MariaDB: a role of 20 000 members listed after its answer (the gauge's moves), the
// picker's "全部人员" built and a search run, 10 000 new members confirmed (ten streams), and
// the longest main-thread stall of each step (10 ms probe). --smoke: a small organisation.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <cstdio>
#include <string>

#include "BenchLine.h"
#include "ConsoleUiFixture.h"
#include "console/ui/core/GlobalIdModule.h"
#include "console/ui/core/RequestQueue.h"
#include "console/ui/core/UserRowsModel.h"
#include "console/ui/pages/LoginForm.h"
#include "console/ui/pages/MainWindow.h"
#include "console/ui/pages/PageHost.h"
#include "console/ui/pages/RoleTreePage.h"
#include "console/ui/pages/UserBoxDialog.h"

using namespace corlane;

namespace {
// Must agree with the seed, which numbers users 1000000 + n from n = 1; the membership limit and
// the picker's selection are computed from it.
constexpr int32_t kFirstUser = 1000001;

/// One company, 200 departments, Employees users; role 501 holds the first Members of them,
/// role 502 none.
TOrgSeed Organisation(int Employees, int Members) {
  const std::string seq =
      "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < " + std::to_string(Employees) + ") ";
  // Users spread over the 200 departments by userid % 200 + 1, so 1000001 goes to department 2,
  // and 50000 users make 250 in each. The members are the ids below kFirstUser + Members: for
  // 20000 that is 1000001 to 1020000. The sequence also feeds the departments, so fewer than 200
  // employees would give fewer departments.
  return {
      "SET SESSION max_recursive_iterations = 1000000;"
      "INSERT INTO company (companyid, caption) VALUES (1, '一公司');"
      "INSERT INTO dept (deptid, superid, companyid, caption, sortnum) " +
      seq +
      "SELECT CAST(n AS CHAR), '0', 1, CONCAT('部门', n), n FROM s WHERE n <= 200;"
      "INSERT INTO employee (userid, username, password, realname) " +
      seq +
      "SELECT 1000000 + n, CONCAT('user', n), '', CONCAT('员工', n) FROM s;"
      "INSERT INTO deptemp (userid, deptid, companyid, sortnum) SELECT userid, CAST(userid % 200 + 1 AS CHAR), 1, 0 "
      "FROM employee;"
      "INSERT INTO role (roleid, caption, companyid, des) VALUES (501, '大角色', 1, ''), (502, '新角色', 1, '');"
      "INSERT INTO emp_role (userid, roleid, companyid) SELECT userid, 501, 1 FROM employee WHERE userid < " +
      std::to_string(kFirstUser + Members) +
      ";"
      "UPDATE global_value SET KeyValue = 2000000 WHERE typeid IN (1, 3, 4);"
      "INSERT INTO manager_user (logname, password, companyid) VALUES ('admin', UPPER(MD5('secret')), 0);"};
}

/// The longest gap between 10 ms ticks since the last Reset, less the 10 ms.
class TStallProbe {
 public:
  // The timer needs a running event loop, so a blocked main thread shows up as a late tick. The
  // first tick after construction only records its time, as there is no earlier one to compare
  // with.
  TStallProbe() {
    FTimer.setInterval(10);
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      const qint64 now = FClock.elapsed();
      if (FLast >= 0) FMax = std::max(FMax, now - FLast - 10);
      FLast = now;
    });
    FClock.start();
    FTimer.start();
  }
  // Starts the next gap at this moment, so work done before the reset is not charged to the step
  // that follows.
  void Reset() {
    FLast = FClock.elapsed();
    FMax = 0;
  }
  /// The stall so far, counting the gap up to now.
  qint64 Max() const { return std::max(FMax, FClock.elapsed() - FLast - 10); }

 private:
  QTimer FTimer;
  QElapsedTimer FClock;
  qint64 FLast = -1, FMax = 0;
};
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool smoke = argc > 1 && std::string(argv[1]) == "--smoke";
  const int employees = smoke ? 3000 : 50000, members = smoke ? 1200 : 20000, added = smoke ? 1500 : 10000;
  TConsoleUiFixture f("bench_console_members", Organisation(employees, members));
  QElapsedTimer clock;
  clock.start();
  qint64 membersAnswerAt = -1;
  // Keeps the time of the latest member-list answer; the value -1 means none has come yet, and the
  // wait after the role click relies on that.
  SetAnswerObserver([&](TIMPacket* r, TIMPacket*) {
    if (r && r->Cmd() == "GetUsersByRoleIdStream") membersAnswerAt = clock.elapsed();
  });

  TDataModule_GetID getID;
  TfrmMain main(&getID);
  // The fixture hands each dialog to the current script. This one serves the login and is replaced
  // before the picker opens.
  f.Runner.Script = [&](QDialog& d) {
    TConsoleUiFixture::Fill(static_cast<TfrmLogin&>(d), "0", "admin", "secret", "127.0.0.1", f.Port());
    WaitEvents([&] { return !d.isVisible(); }, 300000);
  };
  if (!main.Start()) {
    std::fprintf(stderr, "the login did not complete\n");
    return 1;
  }
  // Triggering the menu action comes first, because the page is then looked up by its name in the
  // host.
  main.user_right->trigger();
  auto* page = dynamic_cast<Tfrmrole_tree*>(main.PageHost()->Find("role_tree"));
  page->CompanyClick(1);
  // The role nodes arrive by request, so role 501 has to be in the tree before it can be clicked.
  if (!WaitEvents([&] { return page->RoleNode(501) != nullptr; }, 60000)) return 1;

  // The big role: from its answer to its last row, the gauge's moves on the way.
  TStallProbe probe;
  // Starting from -1 makes the first look at the gauge count as one move. The value is polled
  // every 5 ms, so several changes between two looks count as one.
  int gaugeMoves = 0, lastGauge = -1;
  QTimer gaugeWatch;
  gaugeWatch.setInterval(5);
  QObject::connect(&gaugeWatch, &QTimer::timeout, [&] {
    if (page->gauge->value() != lastGauge) ++gaugeMoves;
    lastGauge = page->gauge->value();
  });
  gaugeWatch.start();
  probe.Reset();
  page->ClickNode(page->RoleNode(501));
  // Waiting for the answer first and the rows second lets the listing time start at the answer,
  // which leaves the server's time out of it. The stall probe covers the whole stretch from the
  // click.
  WaitEvents([&] { return membersAnswerAt >= 0; }, 120000);
  WaitEvents([&] { return page->lv_roleuser->topLevelItemCount() >= members; }, 120000);
  Line("role_members_listed_after_answer", clock.elapsed() - membersAnswerAt, "ms");
  Line("role_members_listed", page->lv_roleuser->topLevelItemCount(), "count");
  Line("role_members_gauge_moves", gaugeMoves, "count");
  Line("role_members_max_main_thread_stall", probe.Max(), "ms");
  gaugeWatch.stop();

  // The picker on the big role.
  WaitEvents([&] { return page->act_useradd->isEnabled(); }, 10000);
  qint64 openStall = 0;
  // Runs inside page->AddUsers() once the picker is there, and does all the picker steps in one
  // go. The order matters: the search leaves the tab with all users, and the selection needs it
  // again.
  f.Runner.Script = [&](QDialog& d) {
    // Read before anything else, because the resets below would wipe out the stall of opening the
    // dialog.
    openStall = probe.Max();
    auto& box = dynamic_cast<Tfrmuser_box&>(d);
    QElapsedTimer t;
    probe.Reset();
    t.start();
    // No events are processed between this switch and the reading of the timer, so the figure is
    // the direct cost of switching to the tab.
    box.pc_user->setCurrentWidget(box.ts_all);
    Line("picker_all_users_built", t.elapsed(), "ms");
    Line("picker_all_users", box.lv_allModel->rowCount(), "count");
    box.pc_user->setCurrentWidget(box.ts_search);
    // Looks for one name near the end of the seed: with 50000 employees that is number 49993, and
    // no other seeded name contains it.
    box.edt_search->setText(QString::fromUtf8("员工") + QString::number(employees - 7));
    t.restart();
    box.Search();
    Line("picker_search", t.elapsed(), "ms");
    box.pc_user->setCurrentWidget(box.ts_all);
    // The users after the members, as one selected range.
    QAbstractItemModel* m = box.lv_all->model();
    int first = -1;
    // Column 2 holds the user id. The scan stops at the first row whose id lies past the members,
    // 1020001 in the full run. The rows after it must be non-members too, which holds when the
    // list is in id order.
    for (int r = 0; r < m->rowCount() && first < 0; ++r)
      if (m->index(r, 2).data().toInt() >= kFirstUser + members) first = r;
    // One range of added rows over columns 0 to 2 is far cheaper than selecting row by row. It
    // fits because members plus added stay below the employee count: 30000 of 50000, or 2700 of
    // 3000 in the smoke run.
    box.lv_all->selectionModel()->select(QItemSelection(m->index(first, 0), m->index(first + added - 1, 2)),
                                         QItemSelectionModel::ClearAndSelect);
    t.restart();
    box.btn_add->click();
    Line("picker_choose_new", t.elapsed(), "ms");
    Line("picker_chosen", box.lv_dest->topLevelItemCount(), "count");
    probe.Reset();
    t.restart();
    box.btn_ok->click();
    // The picker stays open while its requests are under way, so its hiding marks the end of the
    // confirmation, and the event loop must run until then.
    WaitEvents([&] { return !box.isVisible(); }, 300000);
    Line("picker_confirm_new_members", t.elapsed(), "ms");
    Line("picker_confirm_max_main_thread_stall", probe.Max(), "ms");
  };
  // Placed directly before the picker opens, so that openStall covers only the opening.
  probe.Reset();
  page->AddUsers();
  Line("picker_open_max_main_thread_stall", openStall, "ms");
  Line("role_members_after_confirm", page->lv_roleuser->topLevelItemCount(), "count");
  // The fixture has kept the requests sent during the run, so the streams can be counted
  // afterwards by their command.
  int streams = 0;
  for (const auto& r : f.Sent) streams += r->Cmd() == "setemp_roleStream";
  Line("picker_streams", streams, "count");
  // Counted in the database itself, as a check that does not depend on what the page shows. With
  // 20000 members and 10000 added, a complete run gives 30000.
  Line("emp_role_rows", std::stoll(f.Query("SELECT COUNT(*) FROM emp_role WHERE roleid = 501")), "count");
  SetAnswerObserver(nullptr);
  f.Prompts.ConfirmAnswer = true;
  main.close();
  return 0;
}
