// The console's login road for 50 000 employees in 2 000 departments of three companies
// against `server manager` on the private MariaDB: how long the form stays after "登录(&O)",
// the console's own share of it, the longest main-thread stall (10 ms probe), the longest
// pause of the gauge, listing a 5 000-member department, expanding tree nodes, memory.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include "ConsoleUiFixture.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/EmpListModel.h"
#include "console/ui/core/GlobalIdModule.h"
#include "console/ui/core/OrgTreeModel.h"
#include "console/ui/core/RequestQueue.h"
#include "console/ui/pages/LoginForm.h"
#include "console/ui/pages/MainWindow.h"
#include "console/ui/pages/OrgPage.h"

using namespace corlane;

namespace {
// Builds the seed SQL. Department ids are company * 100000 + n, so 100021 is the 21st of company
// 1. The number sequence is as long as the employee count and feeds the departments too, so
// Employees must not be smaller than a company's department count.
TOrgSeed BigOrganisation(int Employees, int Depts, int BigDept) {
  const std::string seq =
      "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < " + std::to_string(Employees) + ") ";
  // The third company takes the remainder: 2000 departments split into 666, 666 and 668.
  const int per = Depts / 3;
  // Departments 1 to 20 of a company are roots, the rest hang under n % 20 + 1, so 100021 lies
  // under 100002. The first BigDept users go to 100021. The others follow their offset: 5000 gives
  // company 5000 % 3 + 1 = 3 and department 5000 % 665 + 1 = 346, so 300346. Taking the remainder
  // by per - 1 keeps the number within every company's range.
  return {
      "SET SESSION max_recursive_iterations = 1000000;"
      "INSERT INTO company (companyid, caption) VALUES (1, '一公司'), (2, '二公司'), (3, '三公司');"
      "INSERT INTO dept (deptid, superid, companyid, caption, sortnum) " +
      seq +
      "SELECT CAST(c.id * 100000 + s.n AS CHAR), IF(s.n <= 20, '0', CAST(c.id * 100000 + (s.n % 20) + 1 AS CHAR)), c.id,"
      " CONCAT('部门', s.n), s.n FROM s JOIN (SELECT 1 AS id UNION SELECT 2 UNION SELECT 3) c WHERE s.n <= IF(c.id = 3, " +
      std::to_string(Depts - 2 * per) + ", " + std::to_string(per) +
      ");"
      "INSERT INTO employee (userid, username, password, realname) " +
      seq +
      "SELECT 1000000 + n, CONCAT('user', n), '', CONCAT('员工', n) FROM s;"
      "INSERT INTO deptemp (userid, deptid, companyid, sortnum) SELECT userid,"
      " IF(userid - 1000001 < " +
      std::to_string(BigDept) + ", '100021', CAST(((userid - 1000001) % 3 + 1) * 100000 + ((userid - 1000001) % " +
      std::to_string(per - 1) +
      ") + 1 AS CHAR)),"
      " IF(userid - 1000001 < " +
      std::to_string(BigDept) +
      ", 1, (userid - 1000001) % 3 + 1), 0 FROM employee;"
      "UPDATE global_value SET KeyValue = 2000000 WHERE typeid IN (1, 3, 4);"
      "INSERT INTO manager_user (logname, password, companyid) VALUES ('admin', UPPER(MD5('secret')), 0);"};
}

// Whole megabytes, rounded down from the kB that Linux reports; -1 if the line is not found.
long RssMb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  return -1;
}
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool smoke = argc > 1 && std::string(argv[1]) == "--smoke";
  const int employees = smoke ? 2000 : 50000, depts = smoke ? 200 : 2000, big = smoke ? 500 : 5000;
  TConsoleUiFixture f("bench_console_login", BigOrganisation(employees, depts, big));

  // The probe: main-thread stalls and the gauge's pauses while the form is up.
  QElapsedTimer clock;
  clock.start();
  qint64 lastTick = -1, maxStall = 0, lastGaugeMove = -1, maxGaugePause = 0;
  int lastGauge = -1;
  TfrmLogin* form = nullptr;
  QTimer probe;
  probe.setInterval(10);
  // The timer can only fire when the main thread returns to its event loop, so a late tick
  // measures how long the thread was busy. Ticks 135 ms apart count as a stall of 125 ms.
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    if (lastTick >= 0) maxStall = std::max(maxStall, now - lastTick - 10);
    lastTick = now;
    if (form && form->pb->isVisible()) {
      // A pause is measured when the gauge moves again, from the previous move to this one. The
      // first value seen only sets the starting point, and time after the last move is not
      // counted.
      if (form->pb->value() != lastGauge) {
        if (lastGaugeMove >= 0) maxGaugePause = std::max(maxGaugePause, now - lastGaugeMove);
        // With the environment variable set, pauses above 100 ms are printed with the gauge value
        // they stood at, which tells which step of the login was slow.
        if (std::getenv("ORV_BENCH_TRACE") && lastGaugeMove >= 0 && now - lastGaugeMove > 100)
          std::fprintf(stderr, "%6lld gauge %d after %lld ms at %d\n", static_cast<long long>(now), form->pb->value(),
                       static_cast<long long>(now - lastGaugeMove), lastGauge);
        lastGauge = form->pb->value();
        lastGaugeMove = now;
      }
    }
  });
  // Server time: from each request's leaving to its answer's arrival.
  std::map<TIMPacket*, qint64> sentAt;
  qint64 serverMs = 0, deptAnswerAt = -1;
  SetRequestObserver([&](TIMPacket* r) {
    // Holding a reference keeps the packet alive. Its address is the key in sentAt, and a freed
    // packet's address could be used again for a later request and mix up their times.
    f.Sent.push_back(TRef<TIMPacket>::Share(r));
    sentAt[r] = clock.elapsed();
    if (std::getenv("ORV_BENCH_TRACE"))
      std::fprintf(stderr, "%6lld sent %s\n", static_cast<long long>(clock.elapsed()), r->Cmd().c_str());
  });
  SetAnswerObserver([&](TIMPacket* r, TIMPacket*) {
    auto it = sentAt.find(r);
    if (it == sentAt.end()) return;
    // Overwritten by each such answer, so it holds the latest one, which after the click below is
    // the big department's.
    if (r->Cmd() == "GetEmployeeInfoStream") deptAnswerAt = clock.elapsed();
    // The sum grows only while the form is up; requests sent after the login do not touch the
    // server's share.
    if (form) serverMs += clock.elapsed() - it->second;
    if (std::getenv("ORV_BENCH_TRACE"))
      std::fprintf(stderr, "%6lld answer %s\n", static_cast<long long>(clock.elapsed()), r->Cmd().c_str());
  });

  TDataModule_GetID getID;
  TfrmMain main(&getID);
  qint64 clickedAt = 0, closedAt = 0;
  // Runs while main.Start() shows the login form. It fills in the fields, clicks and then pumps
  // events until the form hides. Setting form switches on the gauge check and the server-time sum,
  // and clearing it switches both off again.
  f.Runner.Script = [&](QDialog& d) {
    form = static_cast<TfrmLogin*>(&d);
    form->edt_eid->setText("0");
    form->edt_username->setText("admin");
    form->edt_ps->setText("secret");
    form->cmb_Ip->setEditText("127.0.0.1");
    form->edtPort->setText(QString::number(f.Port()));
    probe.start();
    clickedAt = clock.elapsed();
    form->btn_login->click();
    WaitEvents([&] { return !form->isVisible(); }, 120000);
    closedAt = clock.elapsed();
    form = nullptr;
  };
  // The script above does its work inside this call, so clickedAt and closedAt are set once it
  // returns.
  if (!main.Start()) {
    std::fprintf(stderr, "the login did not complete\n");
    return 1;
  }
  probe.stop();
  const qint64 total = closedAt - clickedAt;
  std::printf("login_form_closed: %lld ms\n", static_cast<long long>(total));
  // What remains of the form's time once the requests' own spans are taken away: decoding,
  // building models and painting.
  std::printf("login_console_share: %lld ms\n", static_cast<long long>(total - serverMs));
  std::printf("login_server_share: %lld ms\n", static_cast<long long>(serverMs));
  std::printf("login_max_main_thread_stall: %lld ms\n", static_cast<long long>(maxStall));
  std::printf("login_max_gauge_pause: %lld ms\n", static_cast<long long>(maxGaugePause));
  std::printf("departments_loaded: %zu count\n", main.Model().DepartmentList.size());
  std::printf("users_loaded: %zu count\n", main.Model().UserList.size());

  TOrgPage& page = *main.ts_userinfor;
  // Tree keys join the company id and the department id with an underscore.
  const QModelIndex bigDept = page.vstModel->GetNodeByKey("1_100021");
  // Set by hand before the click handler is called directly, so the page works on company 1, to
  // which the big department belongs.
  CurrCompanyID = 1;
  page.vstClick(bigDept);
  // Waits for the model and the visible list, since rows can appear later than the data. The row
  // test is "at least" because the seed can also place later users in 100021.
  WaitEvents([&] { return main.Model().DeptLoad("1_100021") == TDeptLoad::Loaded && page.lv_empModel->rowCount() >= big; },
             60000);
  // Read before the pending events are processed, so the painting they cause stays out of the
  // listing figure and is also finished before the next step.
  const qint64 listed = clock.elapsed();
  QApplication::processEvents();
  std::printf("big_department_listed_after_answer: %lld ms\n", static_cast<long long>(listed - deptAnswerAt));
  std::printf("big_department_rows: %d count\n", page.lv_empModel->rowCount());

  main.resize(1400, 900);
  // The condition is never true, so this simply runs the event loop for 300 ms.
  WaitEvents([] { return false; }, 300);  // laid out
  qint64 maxExpand = 0;
  // Expands each company and then each of its direct child departments, timing every expansion
  // alone. Handling the events inside the timed span brings layout and painting into the figure;
  // only the slowest one is kept.
  for (int c = 0; c < page.vstModel->rowCount(); ++c) {
    const QModelIndex company = page.vstModel->index(c, 0);
    for (const QModelIndex& i : {company}) {
      QElapsedTimer t;
      t.start();
      page.vst->expand(i);
      QApplication::processEvents();
      maxExpand = std::max(maxExpand, t.elapsed());
    }
    for (int r = 0; r < page.vstModel->rowCount(company); ++r) {
      QElapsedTimer t;
      t.start();
      page.vst->expand(page.vstModel->index(r, 0, company));
      QApplication::processEvents();
      maxExpand = std::max(maxExpand, t.elapsed());
    }
  }
  std::printf("max_expand: %lld ms\n", static_cast<long long>(maxExpand));
  std::printf("rss_after_load: %ld MB\n", RssMb());
  SetAnswerObserver(nullptr);
  // Set before closing, so that a confirmation asked on the way out is answered with yes instead
  // of holding up the bench.
  f.Prompts.ConfirmAnswer = true;
  main.close();
  return 0;
}
