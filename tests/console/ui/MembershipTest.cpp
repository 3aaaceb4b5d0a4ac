// The role membership dialogs against `server manager`: the user picker's streams (at most
// 1000 records, each after the answer of the one before; a failed one keeps the dialog open
// with what was stored shown), unchoosing that changes nothing until confirmed; cut, copy,
// delete and delete-everywhere for a user holding roles in two companies, as a manager of
// one; the role picker from the user page and from the roles page.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include "ConsoleUiFixture.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/EmpListModel.h"
#include "console/ui/core/OrgTreeModel.h"
#include "console/ui/core/RequestQueue.h"
#include "console/ui/core/UserRowsModel.h"
#include "console/ui/pages/MainWindow.h"
#include "console/ui/pages/OrgPage.h"
#include "console/ui/pages/PageHost.h"
#include "console/ui/pages/RoleTreePage.h"
#include "console/ui/pages/RoleUserDialog.h"
#include "console/ui/pages/RolesSelectDialog.h"
#include "console/ui/pages/UserBoxDialog.h"
#include "console/ui/pages/UserInfoPage.h"
#include "console/ui/pages/UserRolePage.h"
#include "records/UserIDRec.h"
#include "sys/SharedMemory.h"

using namespace corlane;

namespace {
// The new users have the ids 3001 to 5500. With at most 1000 records in a stream, 2500 users need
// two full streams and a partial one.
constexpr int32_t kFirstNew = 3001, kNewUsers = 2500;

/// Roles 501 (101, 102), 502 (103), 503 (none) of company 1 and 701 (101) of company 11; with
/// Many, 2 500 more users in company 1's department 15.
TOrgSeed MemberSeed(bool Many) {
  // User 101 holds a role in company 1 and another in company 11, which lets the tests see whether
  // a change in one company reaches the other.
  TOrgSeed s = ThreeCompanies();
  s.Sql +=
      "INSERT INTO role (roleid, caption, companyid, des) VALUES "
      "(501, '管理员', 1, ''), (502, '访客', 1, ''), (503, '新角色', 1, ''), (701, '出纳', 11, '');"
      "INSERT INTO emp_role (userid, roleid, companyid) VALUES (101, 501, 1), (102, 501, 1), (103, 502, 1), (101, 701, 11);";
  if (!Many) return s;
  // All the users go into one INSERT for each table, with the separator left out before the first
  // record. The sort number equals the id, so the department lists them in the order of their ids.
  std::string emp = "INSERT INTO employee (userid, username, password, realname, mobile) VALUES ";
  std::string dept = "INSERT INTO deptemp (userid, deptid, companyid, sortnum) VALUES ";
  for (int32_t u = kFirstNew; u < kFirstNew + kNewUsers; ++u) {
    const std::string id = std::to_string(u), sep = u == kFirstNew ? "" : ",";
    emp += sep + "(" + id + ", 'u" + id + "', '', '用户" + id + "', '')";
    dept += sep + "(" + id + ", '15', 1, " + id + ")";
  }
  s.Sql += emp + ";" + dept + ";";
  return s;
}

Tfrmrole_tree* OpenPage(TConsoleUiFixture& F, int32_t Eid, int Roles) {
  F.Main()->user_right->trigger();
  auto* page = dynamic_cast<Tfrmrole_tree*>(F.Main()->PageHost()->Find("role_tree"));
  if (!page) return nullptr;
  page->CompanyClick(Eid);
  // Both conditions are needed: the child count could already match while another company is
  // shown. For company 1 the count is 3, as 701 belongs to company 11. The result is null when the
  // page is missing or doesn't load in time, so callers check it first.
  if (!WaitEvents([&] { return page->GlobalAllRoleNode->childCount() == Roles && page->localEid == Eid; })) return nullptr;
  return page;
}

/// Clicks a role and waits for its members.
void ShowRole(Tfrmrole_tree& Page, int32_t RoleId) {
  Page.ClickNode(Page.RoleNode(RoleId));
  QVERIFY(WaitEvents([&] { return Tfrmrole_tree::MembersLoaded(Page.RoleNode(RoleId)); }));
}

QStringList Column(QTreeWidget* List, int Col) {
  QStringList out;
  for (int i = 0; i < List->topLevelItemCount(); ++i) out << List->topLevelItem(i)->text(Col);
  return out;
}

/// Selects the rows of the picker's "全部人员" whose user ids Which picks.
void SelectAll(Tfrmuser_box& Box, const std::function<bool(int32_t)>& Which) {
  // Collects the rows into one selection and applies it in a single step, so thousands of rows
  // cause one change. ClearAndSelect replaces whatever was selected before.
  QItemSelection s;
  for (int r = 0; r < Box.lv_allModel->rowCount(); ++r)
    if (Which(Box.lv_allModel->User(r)->userid)) s.select(Box.lv_allModel->index(r, 0), Box.lv_allModel->index(r, 2));
  Box.lv_all->selectionModel()->select(s, QItemSelectionModel::ClearAndSelect);
}

// Column 2 holds the user id as text. The old selection is cleared first, so exactly the picked
// users remain selected.
void SelectRows(QTreeWidget* List, const std::function<bool(int32_t)>& Which) {
  List->clearSelection();
  for (int i = 0; i < List->topLevelItemCount(); ++i)
    if (Which(List->topLevelItem(i)->text(2).toInt())) List->topLevelItem(i)->setSelected(true);
}

/// The record counts of the streams sent from index From on.
std::vector<size_t> StreamSizes(TConsoleUiFixture& F, size_t From = 0) {
  // Gives the sizes in the order of sending and passes over other commands. A stream that can't be
  // read counts as 0, so it makes a comparison fail instead of vanishing from the list.
  std::vector<size_t> out;
  for (size_t i = From; i < F.Sent.size(); ++i) {
    if (F.Sent[i]->Cmd() != "setemp_roleStream") continue;
    TUserIDArrType recs;
    const bool read = ReadUserIDRecStream(F.Sent[i]->Content()->ToString(), recs);
    out.push_back(read ? recs.size() : 0);
  }
  return out;
}

// Lists the user's roles in every company as role:company, for example "501:1,701:11" for 101
// after the seed. A change that wrongly reaches company 11 is therefore visible in the same check.
std::string Rows(TConsoleUiFixture& F, int32_t UserId) {
  return F.Query("SELECT GROUP_CONCAT(CONCAT(roleid, ':', companyid) ORDER BY roleid) FROM emp_role WHERE userid = " +
                 std::to_string(UserId));
}

QStringList Items(QListWidget* L) {
  QStringList out;
  for (int i = 0; i < L->count(); ++i) out << L->item(i)->text();
  return out;
}
}  // namespace

class MembershipTest : public QObject {
  Q_OBJECT

 private slots:
  // Covers the full path of a large choice: picked once, sent in pieces, stored, listed, listed
  // again from memory, and at last confirmed without a change.
  void PickerSendsStreamsOfAThousand() {
    TConsoleUiFixture f("ui_members_many", MemberSeed(true));
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    Tfrmrole_tree* page = OpenPage(f, 1, 3);
    QVERIFY(page);
    ShowRole(*page, 503);
    QVERIFY(page->act_useradd->isEnabled());
    f.Runner.Script = [&](QDialog& d) {
      auto& box = dynamic_cast<Tfrmuser_box&>(d);
      QCOMPARE(box.windowTitle(), QString("选择用户"));
      QCOMPARE(box.lbl_count->text(), QString("已选中用户数：0"));
      box.pc_user->setCurrentWidget(box.ts_all);
      // The 2500 new users and the three from the seed that belong to company 1.
      QCOMPARE(box.lv_allModel->rowCount(), kNewUsers + 3);
      SelectAll(box, [](int32_t u) { return u >= kFirstNew; });
      box.btn_add->click();
      box.btn_add->click();  // chosen once
      QCOMPARE(box.lbl_count->text(), QString("已选中用户数：2500"));
      box.btn_ok->click();
      // Allows 60 seconds, because three streams are stored one after the other before the dialog
      // closes.
      QVERIFY(WaitEvents([&] { return !box.isVisible(); }, 60000));
      QCOMPARE(box.result(), int(QDialog::Accepted));
    };
    page->AddUsers();
    QCOMPARE(StreamSizes(f), std::vector<size_t>({1000, 1000, 500}));
    QCOMPARE(f.Query("SELECT COUNT(*) FROM emp_role WHERE roleid = 503 AND companyid = 1"), std::string("2500"));
    QCOMPARE(page->lv_roleuser->topLevelItemCount(), kNewUsers);

    // Listed again from memory, in slices; a member dropped on the way is not listed.
    page->ClickNode(page->RoleNode(502));
    page->ClickNode(page->RoleNode(503));
    // The list is filled in slices while events run, so it is still short right after the click.
    // That gives the next step its chance to drop a member in the middle of the filling.
    QVERIFY(page->lv_roleuser->topLevelItemCount() < kNewUsers);
    page->DropMembers({kFirstNew}, 503);
    // The gauge at its maximum marks the end of the filling. Counting the rows earlier would see
    // only some of the slices.
    QVERIFY(WaitEvents([&] { return page->gauge->value() == page->gauge->maximum(); }));
    QStringList ids = Column(page->lv_roleuser, 2);
    QCOMPARE(ids.size(), kNewUsers - 1);
    // removeDuplicates returns how many entries it took out, so 0 means that no user was listed
    // twice.
    QCOMPARE(ids.removeDuplicates(), 0);
    QVERIFY(!ids.contains(QString::number(kFirstNew)));
    // Puts the dropped member back, so the picker opened below starts with all 2500 users chosen.
    page->KeepMember(kFirstNew, 503);
    QCOMPARE(page->lv_roleuser->topLevelItemCount(), kNewUsers);

    // Unchanged: nothing is sent.
    const size_t sent = f.Sent.size();
    f.Runner.Script = [&](QDialog& d) {
      auto& box = dynamic_cast<Tfrmuser_box&>(d);
      QCOMPARE(box.lv_dest->topLevelItemCount(), kNewUsers);
      box.btn_ok->click();
      QVERIFY(!box.isVisible());
    };
    page->AddUsers();
    QCOMPARE(f.Sent.size(), sent);
  }

  void FailedStreamKeepsThePickerOpen() {
    // The request time-out is 5000 ms in place of the default 30000, so the stream that gets no
    // answer fails soon.
    TConsoleUiFixture f("ui_members_fail", MemberSeed(true), 5000);
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    Tfrmrole_tree* page = OpenPage(f, 1, 3);
    QVERIFY(page);
    ShowRole(*page, 503);
    // The server goes away once the first stream was stored.
    bool stopped = false;
    // Runs when an answer arrives. The answer to the first stream means its 1000 users are stored,
    // and stopping the server at that point leaves the second stream without one. The flag makes
    // sure the server is stopped only once.
    SetAnswerObserver([&](TIMPacket* Request, TIMPacket*) {
      if (!stopped && Request && Request->Cmd() == "setemp_roleStream") {
        stopped = true;
        f.StopServer();
      }
    });
    f.Runner.Script = [&](QDialog& d) {
      auto& box = dynamic_cast<Tfrmuser_box&>(d);
      box.pc_user->setCurrentWidget(box.ts_all);
      SelectAll(box, [](int32_t u) { return u >= kFirstNew; });
      box.btn_add->click();
      box.btn_ok->click();
      QVERIFY(WaitEvents([&] { return f.Prompts.Shown("添加用户失败"); }, 60000));
      QVERIFY(box.isVisible());
      // The failure discards the streams still waiting, and OK is enabled again so the user can
      // retry. The list shows the 1000 members of the stream that was stored.
      QCOMPARE(box.StreamsLeft(), size_t(0));
      QVERIFY(box.btn_ok->isEnabled());
      QCOMPARE(page->lv_roleuser->topLevelItemCount(), 1000);
    };
    page->AddUsers();
    // The observer refers to locals of this test and must be removed before they go out of scope.
    SetAnswerObserver(nullptr);
    QVERIFY(stopped);
    // The second stream was sent and failed; the third, with the last 500 users, must never leave
    // the console.
    QCOMPARE(StreamSizes(f), std::vector<size_t>({1000, 1000}));
    QCOMPARE(page->lv_roleuser->topLevelItemCount(), 1000);
    QCOMPARE(page->Members(503).size(), size_t(1000));
    // Query reads the database directly, so it still works with the server stopped.
    QCOMPARE(f.Query("SELECT COUNT(*) FROM emp_role WHERE roleid = 503"), std::string("1000"));
  }

  void UnchoosingChangesNothingUntilConfirmed() {
    TConsoleUiFixture f("ui_members_unchoose", MemberSeed(false));
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    Tfrmrole_tree* page = OpenPage(f, 1, 3);
    QVERIFY(page);
    ShowRole(*page, 501);
    QCOMPARE(Column(page->lv_roleuser, 2), QStringList({"101", "102"}));
    // Shared by the three rounds. It first checks that 101 and 102 are both chosen on opening,
    // which also proves that the round before left the membership alone.
    const auto unchoose101 = [](Tfrmuser_box& box) {
      QCOMPARE(Column(box.lv_dest, 2), QStringList({"101", "102"}));
      SelectRows(box.lv_dest, [](int32_t u) { return u == 101; });
      box.btn_del->click();
      QCOMPARE(box.lbl_count->text(), QString("已选中用户数：1"));
    };
    // Cancel: the member stays.
    f.Runner.Script = [&](QDialog& d) {
      unchoose101(dynamic_cast<Tfrmuser_box&>(d));
      d.reject();
    };
    page->AddUsers();
    QCOMPARE(Column(page->lv_roleuser, 2), QStringList({"101", "102"}));
    // Here tag 0 goes with a member that is still in the role. At the end of this test the same
    // record is found with -1, after the removal was confirmed.
    QCOMPARE(page->Member(101, 501)->tag, 0);
    // Unchosen and found again by name: kept, nothing sent.
    f.Runner.Script = [&](QDialog& d) {
      auto& box = dynamic_cast<Tfrmuser_box&>(d);
      unchoose101(box);
      box.edt_search->setText(" 张三 ");
      box.Search();
      box.rb_username->setChecked(true);
      box.edt_search->setText("li");
      box.Search();  // results accumulate
      QCOMPARE(Column(box.lv_search, 2), QStringList({"101", "102"}));
      // Choosing 101 again undoes the removal, so the final choice equals the stored one. OK then
      // has nothing to send and closes the dialog at once.
      SelectRows(box.lv_search, [](int32_t u) { return u == 101; });
      box.btn_add->click();
      QCOMPARE(box.lbl_count->text(), QString("已选中用户数：2"));
      box.btn_ok->click();
      QVERIFY(!box.isVisible());
    };
    page->AddUsers();
    QVERIFY(StreamSizes(f).empty());
    // Unchosen and confirmed: one removal stream; a department's users come from the tree.
    f.Runner.Script = [&](QDialog& d) {
      auto& box = dynamic_cast<Tfrmuser_box&>(d);
      unchoose101(box);
      box.pc_user->setCurrentWidget(box.ts_org);
      QTreeWidgetItem* dept = box.DeptNode("16");
      QVERIFY(dept);
      // The users of a department are fetched when its node is pressed, so the child has to be
      // awaited before it can be selected.
      box.DeptNodePressed(dept);
      QVERIFY(WaitEvents([&] { return dept->childCount() == 1; }));
      QCOMPARE(dept->child(0)->text(0), QString("王五"));
      box.tv_dept->clearSelection();
      dept->child(0)->setSelected(true);
      box.btn_add->click();
      box.btn_ok->click();
      QVERIFY(WaitEvents([&] { return !box.isVisible(); }));
    };
    page->AddUsers();
    // One stream removes 101 and another adds 103; the two kinds are not mixed in one stream.
    // Members 101 and 102 thus become 102 and 103.
    QCOMPARE(StreamSizes(f), std::vector<size_t>({1, 1}));
    QCOMPARE(f.Query("SELECT GROUP_CONCAT(userid ORDER BY userid) FROM emp_role WHERE roleid = 501"), std::string("102,103"));
    QCOMPARE(Column(page->lv_roleuser, 2), QStringList({"102", "103"}));
    QCOMPARE(page->Member(101, 501)->tag, -1);
  }

  // Logs in as "boss" of company 1, who may not touch role 701 of company 11. The steps depend on
  // each other, since each starts from the rows that the one before left for user 101.
  void CutCopyAndDeleteKeepOtherCompanies() {
    TConsoleUiFixture f("ui_members_move", MemberSeed(false));
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain("1", "boss", "secret"));
    Tfrmrole_tree* page = OpenPage(f, 1, 3);
    QVERIFY(page);
    ShowRole(*page, 501);
    page->DeleteUsers();  // none selected
    QVERIFY(f.Prompts.Shown("请选中要删除的用户,\n\r\n\r提示：可以通过多选，单选需要删除的用户！"));
    const auto select101 = [&] { SelectRows(page->lv_roleuser, [](int32_t u) { return u == 101; }); };
    const auto run = [&](const char* Caption, QRadioButton* Tfrmrole_user::*Mode) {
      // Shown searches all recorded messages, so an old failure message would end the next wait
      // too early.
      f.Prompts.Messages.clear();
      // Caption and Mode are captured by value, because the script runs from the later call to
      // MoveUsers or DeleteUsers, when run has already returned.
      f.Runner.Script = [&, Caption, Mode](QDialog& d) {
        auto& box = dynamic_cast<Tfrmrole_user&>(d);
        QCOMPARE(box.windowTitle(), QString(Caption));
        QCOMPARE(box.mm_user->toPlainText(), QString("张三"));
        (box.*Mode)->setChecked(true);
        box.btn_ok->click();
        // A refused move may leave the dialog open, so the wait ends on the failure message as
        // well as on closing.
        QVERIFY(WaitEvents([&] { return !box.isVisible() || f.Prompts.Shown("移动用户失败"); }));
      };
    };

    // A cut into a role the manager may not touch: refused before anything is removed.
    select101();
    run("移动用户", &Tfrmrole_user::rb_cut);
    page->MoveUsers(701);
    QVERIFY(f.Prompts.Shown("移动用户失败"));
    // A cut is an add and a removal. The row for 501 is still there, so a refused add must not
    // leave the user without the old role.
    QCOMPARE(Rows(f, 101), std::string("501:1,701:11"));
    QCOMPARE(Column(page->lv_roleuser, 2), QStringList({"101", "102"}));

    // Cut 501 → 502.
    select101();
    run("移动用户", &Tfrmrole_user::rb_cut);
    page->MoveUsers(502);
    QCOMPARE(Rows(f, 101), std::string("502:1,701:11"));
    QCOMPARE(Column(page->lv_roleuser, 2), QStringList({"102"}));
    QCOMPARE(page->Member(101, 501)->tag, -1);
    // Copy 502 → 501.
    ShowRole(*page, 502);
    QCOMPARE(Column(page->lv_roleuser, 2), QStringList({"101", "103"}));
    select101();
    run("移动用户", &Tfrmrole_user::rb_copy);
    page->MoveUsers(501);
    QCOMPARE(Rows(f, 101), std::string("501:1,502:1,701:11"));
    QCOMPARE(Column(page->lv_roleuser, 2), QStringList({"101", "103"}));
    // Delete from 501 only.
    ShowRole(*page, 501);
    QCOMPARE(Column(page->lv_roleuser, 2), QStringList({"101", "102"}));
    select101();
    run("删除用户", &Tfrmrole_user::rb_delete);
    page->DeleteUsers();
    QCOMPARE(Rows(f, 101), std::string("502:1,701:11"));
    QCOMPARE(Column(page->lv_roleuser, 2), QStringList({"102"}));
    // Copy back, then delete everywhere: the other company's role stays.
    ShowRole(*page, 502);
    select101();
    run("移动用户", &Tfrmrole_user::rb_copy);
    page->MoveUsers(503);
    select101();
    run("删除用户", &Tfrmrole_user::rb_deleteall);
    page->DeleteUsers();
    // Before this the rows were "502:1,503:1,701:11". Deleting everywhere means everywhere in the
    // manager's company, so 701 remains.
    QCOMPARE(Rows(f, 101), std::string("701:11"));
    QCOMPARE(Column(page->lv_roleuser, 2), QStringList({"103"}));
    // A role's record of 101 may be absent or marked with -1; both mean that the page no longer
    // counts the user as a member.
    for (int32_t role : {501, 502, 503}) QVERIFY(!page->Member(101, role) || page->Member(101, role)->tag == -1);
  }

  void MemberDragComesInOverAnyNode() {
    TConsoleUiFixture f("ui_members_drag", MemberSeed(false));
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain("1", "boss", "secret"));
    Tfrmrole_tree* page = OpenPage(f, 1, 3);
    QVERIFY(page);
    // The rectangles of the tree's items are needed for the drag positions, and they are valid
    // only once the window is shown and laid out.
    f.Main()->resize(1200, 800);
    f.Main()->show();
    ShowRole(*page, 501);
    QTreeWidget* tree = page->tv_role;
    QVERIFY(WaitEvents([&] { return tree->visualItemRect(page->RoleNode(502)).isValid(); }));
    const auto at = [&](QTreeWidgetItem* N) { return tree->visualItemRect(N).center(); };
    const QObject* list = page->lv_roleuser;
    // On its way from the member list to a role the drag enters over "所有角色" (or the
    // shown role): the enter is taken, the node decides on each move and on the drop.
    QVERIFY(page->MemberDragAccepted(QEvent::DragEnter, list, at(page->GlobalAllRoleNode)));
    QVERIFY(page->MemberDragAccepted(QEvent::DragEnter, list, at(page->RoleNode(501))));
    // Pairs each event type and node with the expected answer. With 501 shown, moves and drops on
    // 501 or on the root node are refused, while 502 and 503 accept them.
    struct TCase {
      QEvent::Type Type;
      QTreeWidgetItem* Node;
      bool Taken;
    };
    for (const TCase& c :
         {TCase{QEvent::DragMove, page->GlobalAllRoleNode, false}, TCase{QEvent::DragMove, page->RoleNode(501), false},
          TCase{QEvent::DragMove, page->RoleNode(502), true}, TCase{QEvent::Drop, page->RoleNode(501), false},
          TCase{QEvent::Drop, page->GlobalAllRoleNode, false}, TCase{QEvent::Drop, page->RoleNode(503), true}})
      QCOMPARE(page->MemberDragAccepted(c.Type, list, at(c.Node)), c.Taken);
    // Anything not dragged from the member list is refused, wherever it enters.
    for (const QObject* from : {static_cast<const QObject*>(nullptr), static_cast<const QObject*>(tree)})
      QVERIFY(!page->MemberDragAccepted(QEvent::DragEnter, from, at(page->RoleNode(502))));
    QMimeData data;
    data.setText("x");
    // An event built by hand has no drag source, so it stands for something dragged in from
    // outside. It is sent to the viewport to test the tree's real event path and not only the
    // function that decides.
    QDragEnterEvent enter(at(page->RoleNode(502)), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(tree->viewport(), &enter);
    QVERIFY(!enter.isAccepted());
  }

  void RolePickerFromBothPages() {
    TConsoleUiFixture f("ui_members_roles", MemberSeed(false));
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    TOrgPage& org = *f.Main()->ts_userinfor;
    ShowUser(org, "1_15", 101);
    org.rc_userinfoPg->setCurrentWidget(org.ts_role);
    QVERIFY(WaitEvents([&] { return Items(org.ts_role->lb_role) == QStringList({"管理员"}); }));
    // Lets the requests still under way finish, so their answers can't arrive in the middle of the
    // picker steps.
    QVERIFY(WaitEvents([&] { return f.Main()->IMHttpTask->Pending() == 0; }));
    // From the user page, the roles page never opened: 501 out, 503 in.
    f.Runner.Script = [&](QDialog& d) {
      auto& box = dynamic_cast<Tfrmroles_select&>(d);
      QCOMPARE(box.windowTitle(), QString("角色选择"));
      QCOMPARE(Column(box.lv_org, 0), QStringList({"管理员", "访客", "新角色"}));
      QCOMPARE(box.lbl_dest->text(), QString("已选中角色，当前个数(1)"));
      // Rows 2 and 0 are roles 503 and 501. As 501 is chosen already, adding both gives 501 and
      // 503 with no repeat.
      box.lv_org->topLevelItem(2)->setSelected(true);
      box.lv_org->topLevelItem(0)->setSelected(true);
      box.btn_add->click();  // 501 is there already
      QCOMPARE(box.ChosenRoles(), std::vector<int32_t>({501, 503}));
      box.lv_dest->clearSelection();
      box.lv_dest->topLevelItem(0)->setSelected(true);
      box.btn_del->click();
      QCOMPARE(box.lbl_dest->text(), QString("已选中角色，当前个数(1)"));
      box.btn_ok->click();
      QVERIFY(WaitEvents([&] { return !box.isVisible(); }));
    };
    // Counts the dialogs so far, including the login, so the checks below can tell exactly which
    // picker has run.
    const int runs = f.Runner.Runs;
    org.ts_role->btn_roleadd->click();
    QCOMPARE(f.Runner.Runs, runs + 1);
    QCOMPARE(Rows(f, 101), std::string("503:1,701:11"));
    QCOMPARE(Items(org.ts_role->lb_role), QStringList({"新角色"}));

    // From the roles page: the member's roles there, 501 added back.
    Tfrmrole_tree* page = OpenPage(f, 1, 3);
    QVERIFY(page);
    ShowRole(*page, 503);
    SelectRows(page->lv_roleuser, [](int32_t u) { return u == 101; });
    QVERIFY(page->act_userrole->isEnabled());
    f.Runner.Script = [&](QDialog& d) {
      auto& box = dynamic_cast<Tfrmroles_select&>(d);
      QCOMPARE(box.ChosenRoles(), std::vector<int32_t>({503}));
      box.lv_org->topLevelItem(0)->setSelected(true);
      box.btn_addClick();
      box.btn_okClick();
      QVERIFY(WaitEvents([&] { return !box.isVisible(); }));
    };
    page->act_userrole->trigger();
    // The picker may open only after trigger() has returned, so its run is awaited before the
    // database is read.
    QVERIFY(WaitEvents([&] { return f.Runner.Runs == runs + 2; }));
    QCOMPARE(Rows(f, 101), std::string("501:1,503:1,701:11"));
    QVERIFY(page->Member(101, 501) && page->Member(101, 501)->tag == 0);
    // The user page follows a change made on the roles page. The list keeps 新角色 and appends the
    // role that was added back.
    QCOMPARE(Items(org.ts_role->lb_role), QStringList({"新角色", "管理员"}));

    // An empty right list takes every role of the company, and the roles page follows.
    f.Runner.Script = [&](QDialog& d) {
      auto& box = dynamic_cast<Tfrmroles_select&>(d);
      // An empty choice is a valid one and must be sent as a removal of 501 and 503, not taken as
      // nothing to do. Role 701 lies outside this company and stays.
      box.lv_dest->selectAll();
      box.btn_delClick();
      box.btn_okClick();
      QVERIFY(WaitEvents([&] { return !box.isVisible(); }));
    };
    page->act_userrole->trigger();
    QVERIFY(WaitEvents([&] { return f.Runner.Runs == runs + 3; }));
    QCOMPARE(Rows(f, 101), std::string("701:11"));
    // The page still shows role 503, whose one member was 101, so its list has to become empty
    // without another click.
    QCOMPARE(page->lv_roleuser->topLevelItemCount(), 0);
    QCOMPARE(page->Member(101, 501)->tag, -1);
    QVERIFY(Items(org.ts_role->lb_role).isEmpty());
  }
};

QTEST_MAIN(MembershipTest)
#include "MembershipTest.moc"
