// The console's organisation edits for 50 000 employees against `server manager` on the
// private MariaDB: how long the add-employee form takes to open, how long after the last
// answer a department move under a parent of 500 children has updated tree and model, how
// long after the answer a delete of 200 departments with 5 000 cached members and a delete
// of 1 000 selected users have updated the cache, and the longest main-thread stall (10 ms
// probe) meanwhile. --smoke: a small organisation.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeView>
#include <cstdio>

#include "ConsoleUiFixture.h"
#include "console/ui/core/EmpListModel.h"
#include "console/ui/core/OrgTreeModel.h"
#include "console/ui/core/RequestQueue.h"
#include "console/ui/pages/BoxDialog.h"
#include "console/ui/pages/EmpAddForm.h"
#include "console/ui/pages/MainWindow.h"
#include "console/ui/pages/OrgDragDrop.h"
#include "console/ui/pages/OrgPage.h"

using namespace corlane;

namespace {
/// Company 1: 10 with 500 children (10001…), 20 with 199 children (20001…) holding the first
/// Sub members, 30 holding the next Users, 40 with 1 300 children holding the rest.
TOrgSeed EditOrganisation(int Employees, int Children, int Sub, int Users) {
  const std::string n = std::to_string(Employees);
  const std::string seq = "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < " + n + ") ";
  const std::string sub = std::to_string(Sub), users = std::to_string(Users);
  return {
      "SET SESSION max_recursive_iterations = 1000000;"
      "INSERT INTO company (companyid, caption) VALUES (1, '一公司');"
      "INSERT INTO dept (deptid, superid, companyid, caption, sortnum) VALUES ('10', '0', 1, '大部门', 1),"
      " ('20', '0', 1, '删除部门', 2), ('30', '0', 1, '用户部门', 3), ('40', '0', 1, '其他部门', 4);"
      "INSERT INTO dept (deptid, superid, companyid, caption, sortnum) " +
      seq + "SELECT CAST(10000 + n AS CHAR), '10', 1, CONCAT('子部门', n), n FROM s WHERE n <= " + std::to_string(Children) +
      ";"
      "INSERT INTO dept (deptid, superid, companyid, caption, sortnum) " +
      seq +
      "SELECT CAST(20000 + n AS CHAR), '20', 1, CONCAT('删除', n), n FROM s WHERE n <= 199;"
      "INSERT INTO dept (deptid, superid, companyid, caption, sortnum) " +
      seq +
      "SELECT CAST(40000 + n AS CHAR), '40', 1, CONCAT('其他', n), n FROM s WHERE n <= 1300;"
      "INSERT INTO employee (userid, username, password, realname) " +
      seq +
      "SELECT 1000000 + n, CONCAT('user', n), '', CONCAT('员工', n) FROM s;"
      "INSERT INTO deptemp (userid, deptid, companyid, sortnum) SELECT userid, CASE"
      " WHEN userid - 1000000 <= " +
      sub + " THEN IF((userid - 1000000) % 200 = 0, '20', CAST(20000 + (userid - 1000000) % 200 AS CHAR))" +
      " WHEN userid - 1000000 <= " + sub + " + " + users + " THEN '30'" +
      " ELSE CAST(40001 + (userid - 1000000) % 1300 AS CHAR) END, 1, 0 FROM employee;"
      "UPDATE global_value SET KeyValue = 2000000 WHERE typeid IN (1, 3, 4);"
      "INSERT INTO manager_user (logname, password, companyid) VALUES ('admin', UPPER(MD5('secret')), 0);"};
}
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool smoke = argc > 1 && std::string(argv[1]) == "--smoke";
  const int employees = smoke ? 3000 : 50000, children = smoke ? 50 : 500, sub = smoke ? 400 : 5000, users = smoke ? 100 : 1000;
  TConsoleUiFixture f("bench_console_org_edit", EditOrganisation(employees, children, sub, users));
  QElapsedTimer clock;
  clock.start();
  std::map<std::string, qint64> answeredAt;  // the last answer of each command
  SetAnswerObserver([&](TIMPacket* r, TIMPacket*) { answeredAt[r->Cmd()] = clock.elapsed(); });
  if (!f.StartMain()) {
    std::fprintf(stderr, "the login did not complete\n");
    return 1;
  }
  TfrmMain& main = *f.Main();
  TOrgPage& page = *main.ts_userinfor;
  TOrgModel& m = main.Model();
  std::printf("users_loaded: %zu count\n", m.UserList.size());
  std::printf("departments_loaded: %zu count\n", m.DepartmentList.size());
  // The members of the subtree to delete and of the users' department in the cache.
  std::vector<std::string> cached{"20", "30"};
  for (int i = 1; i <= 199; ++i) cached.push_back(std::to_string(20000 + i));
  for (const std::string& d : cached) page.LoadDeptUsers(1, d);
  const bool loaded = WaitEvents(
      [&] {
        for (const std::string& d : cached)
          if (m.DeptLoad(DeptKey(1, d)) != TDeptLoad::Loaded) return false;
        return true;
      },
      120000);
  if (!loaded) {
    std::fprintf(stderr, "the departments' members did not load\n");
    return 1;
  }
  std::printf("members_cached: %zu count\n", m.EmpList.size());

  qint64 lastTick = -1, maxStall = 0;
  QTimer probe;
  probe.setInterval(10);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    if (lastTick >= 0) maxStall = std::max(maxStall, now - lastTick - 10);
    lastTick = now;
  });
  probe.start();
  WaitEvents([] { return false; }, 100);

  // The add form.
  QElapsedTimer t;
  t.start();
  TfrmEmpAdd* form = main.OpenEmpAdd(1, "10001");
  QApplication::processEvents();
  std::printf("emp_add_form_open: %lld ms\n", static_cast<long long>(t.elapsed()));
  form->close();
  WaitEvents([] { return false; }, 100);

  // Moves under the parent of 500 children: before a sibling, then a new last child.
  qint64 doneAt = 0;
  std::string last;  // the command whose answer ends the move
  QObject::connect(main.IMHttpTask, &TRequestQueue::OnHttpOver, &main, [&](TIMPacket*, TIMPacket* r) {
    if (r && r->Cmd() == last) doneAt = clock.elapsed();
  });
  TOrgDragDrop& dd = *main.DragDrop;
  auto move = [&](const std::string& Key, const std::string& Onto, QAction* Item, const char* Last, const char* Name) {
    last = Last;
    dd.vstMouseDown(page.vstModel->GetNodeByKey(Key));
    dd.vstDragOver(TOrgDragDrop::TSource::Tree, page.vstModel->GetNodeByKey(Onto));
    dd.vstDragDrop(TOrgDragDrop::TSource::Tree, false);
    Item->trigger();
    WaitEvents([&] { return main.IMHttpTask->Pending() == 0; }, 60000);
    std::printf("%s: %lld ms\n", Name, static_cast<long long>(doneAt - answeredAt[Last]));
  };
  const std::string mid = std::to_string(10000 + children / 2), early = std::to_string(10000 + children / 5);
  move("1_" + mid, "1_" + early, dd.N5, "DepartmentSort", "dept_move_before_500_children_after_answer");
  move("1_40001", "1_10", dd.N4, "DepartmentEdit", "dept_move_child_500_children_after_answer");
  if (m.Department(1, mid)->superbm != "10" || m.Department(1, "40001")->superbm != "10") {
    std::fprintf(stderr, "a move did not land\n");
    return 1;
  }

  // The subtree of 200 departments with its members.
  qint64 closedAt = 0;
  const size_t before = m.EmpList.size();
  page.vst->setCurrentIndex(page.vstModel->GetNodeByKey("1_20"));
  f.Runner.Script = [&](QDialog& d) {
    auto& box = static_cast<Tfrmbox&>(d);
    QObject::connect(&box, &QDialog::finished, [&] { closedAt = clock.elapsed(); });
    box.rb_deptdelall->click();
    box.btn_DelDept->click();
    WaitEvents([&] { return !box.isVisible(); }, 60000);
  };
  main.box_deptdel->trigger();
  std::printf("dept_delete_200_departments_after_answer: %lld ms\n",
              static_cast<long long>(closedAt - answeredAt["DepartmentIdDelete"]));
  std::printf("dept_delete_members_dropped: %zu count\n", before - m.EmpList.size());

  // 1 000 selected users, entirely.
  page.vst->setCurrentIndex(page.vstModel->GetNodeByKey("1_30"));
  page.vstClick(page.vstModel->GetNodeByKey("1_30"));
  WaitEvents([&] { return page.lv_empModel->rowCount() == users; }, 60000);
  page.lv_emp->selectAll();
  closedAt = 0;
  f.Runner.Script = [&](QDialog& d) {
    auto& box = static_cast<Tfrmbox&>(d);
    QObject::connect(&box, &QDialog::finished, [&] { closedAt = clock.elapsed(); });
    box.rb_delAll->click();
    box.btn_empDel->click();
    WaitEvents([&] { return !box.isVisible(); }, 60000);
  };
  main.box_userdel->trigger();
  f.Runner.Script = nullptr;
  std::printf("user_delete_1000_after_answer: %lld ms\n", static_cast<long long>(closedAt - answeredAt["EmployeeDeleteByID"]));
  std::printf("users_left: %zu count\n", m.UserList.size());
  probe.stop();
  std::printf("edit_max_main_thread_stall: %lld ms\n", static_cast<long long>(maxStall));
  SetAnswerObserver(nullptr);
  f.Prompts.ConfirmAnswer = true;
  main.close();
  return 0;
}
