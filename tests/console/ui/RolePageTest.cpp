// "角色管理" against `server manager`, with a rights catalogue under company 0: the trees, the
// members of a role (asked once; a late answer for another role fills no list), the roles of
// a right in the chosen company, rename and delete.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include "ConsoleUiFixture.h"
#include "console/ui/pages/MainWindow.h"
#include "console/ui/pages/PageHost.h"
#include "console/ui/pages/RoleBoxDialog.h"
#include "console/ui/pages/RoleRightOptionDialog.h"
#include "console/ui/pages/RoleTreePage.h"

using namespace corlane;

namespace {
// Right 9001 is held by roles 501 and 502 of company 1 and by 601 of company 2, so a list that
// ignores the company would show one role too many. Role 501 has two members and 502 has one,
// which lets the tests tell the two apart by row count.
TOrgSeed RoleSeed() {
  TOrgSeed s = ThreeCompanies();
  s.Sql +=
      "INSERT INTO rights (rightid, caption, companyid, des, sortnumber) VALUES "
      "(9001, '发送文件', 0, '可以发送文件', 1), (9002, '群发消息', 0, '', 2);"
      "INSERT INTO role (roleid, caption, companyid, des) VALUES "
      "(501, '管理员', 1, '全部'), (502, '访客', 1, ''), (601, '销售', 2, '');"
      "INSERT INTO role_right (roleid, rightid, companyid) VALUES (501, 9001, 1), (501, 9002, 1), (502, 9001, 1), (601, 9001, 2);"
      "INSERT INTO emp_role (userid, roleid, companyid) VALUES (101, 501, 1), (102, 501, 1), (103, 502, 1), (104, 601, 2);";
  return s;
}

int Count(const std::vector<std::string>& Cmds, const std::string& Cmd) {
  return static_cast<int>(std::count(Cmds.begin(), Cmds.end(), Cmd));
}

// Waits for the two seeded rights to reach the tree, but doesn't report whether they did: null
// means that the page is missing or of another class. A test that depends on the rights checks
// their count itself.
Tfrmrole_tree* OpenPage(TConsoleUiFixture& F) {
  F.Main()->user_right->trigger();
  auto* page = dynamic_cast<Tfrmrole_tree*>(F.Main()->PageHost()->Find("role_tree"));
  if (page) WaitEvents([&] { return page->GlobalAllGrightNode->childCount() == 2; });
  return page;
}

// The role count alone could already fit the company shown before, so the wait asks for localEid
// too. QVERIFY leaves the function with a plain return, which is why this helper is void; a
// failure here is recorded, but the calling test runs on.
void ChooseCompany(Tfrmrole_tree& Page, int32_t Eid, int Roles) {
  Page.CompanyClick(Eid);
  QVERIFY(WaitEvents([&] { return Page.GlobalAllRoleNode->childCount() == Roles && Page.localEid == Eid; }));
}

// Reads one column from top to bottom, so the comparisons cover the order of the rows too.
QStringList Column(QTreeWidget* List, int Col) {
  QStringList out;
  for (int i = 0; i < List->topLevelItemCount(); ++i) out << List->topLevelItem(i)->text(Col);
  return out;
}
}  // namespace

class RolePageTest : public QObject {
  Q_OBJECT

 private slots:
  void TreesMembersAndRightsOfACompany() {
    TConsoleUiFixture f("ui_role_tree", RoleSeed());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    Tfrmrole_tree* page = OpenPage(f);
    QVERIFY(page);
    QCOMPARE(page->tv_company->topLevelItemCount(), 3);
    QCOMPARE(page->GlobalAllGrightNode->childCount(), 2);
    // The rights are already in the tree, so the click fills the list at once and the checks need
    // no wait.
    page->ClickNode(page->GlobalAllGrightNode);
    QCOMPARE(Column(page->lv_allright, 0), QStringList({"发送文件", "群发消息"}));
    QCOMPARE(page->pc_right->currentWidget(), page->ts_allright);

    ChooseCompany(*page, 1, 2);
    page->ClickNode(page->GlobalAllRoleNode);
    QCOMPARE(Column(page->lv_allrole, 0), QStringList({"管理员", "访客"}));
    QTreeWidgetItem* admin = page->RoleNode(501);
    page->ClickNode(admin);
    // Waits until both lists are full, whichever of them fills first.
    QVERIFY(
        WaitEvents([&] { return page->lv_roleuser->topLevelItemCount() == 2 && page->lv_roleright->topLevelItemCount() == 2; }));
    QCOMPARE(Column(page->lv_roleuser, 0), QStringList({"张三", "李四"}));
    QCOMPARE(Column(page->lv_roleuser, 2), QStringList({"101", "102"}));
    QVERIFY(page->act_useradd->isEnabled());
    QCOMPARE(page->edt_rolename->text(), QString("管理员"));
    // Another role and back: the members come from memory.
    page->ClickNode(page->RoleNode(502));
    QVERIFY(WaitEvents([&] { return page->lv_roleuser->topLevelItemCount() == 1; }));
    page->ClickNode(admin);
    // Checked straight after the click, with no event loop run in between, so an answer from the
    // server can't have filled the list.
    QCOMPARE(page->lv_roleuser->topLevelItemCount(), 2);
    // Three role clicks, two questions: one for 501 and one for 502.
    QCOMPARE(Count(f.SentCommands(), "GetUsersByRoleIdStream"), 2);

    // The roles of a right, in the chosen company (an administrator of company 0).
    page->ClickNode(page->RightNode(9001));
    QVERIFY(WaitEvents([&] { return page->pc_right->currentWidget() == page->ts_rightrole; }));
    // Role 601 holds this right too, but belongs to company 2 and must be absent.
    QCOMPARE(Column(page->lv_rightrole, 0), QStringList({"管理员", "访客"}));
    // The last request has to carry the company chosen in the tree, 1, and not the login's own
    // company 0.
    QCOMPARE(JsonInt(f.Sent.back()->Heads(), "eid"), 1);
  }

  void LateMemberAnswerFillsOnlyItsRole() {
    TConsoleUiFixture f("ui_role_late", RoleSeed());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    Tfrmrole_tree* page = OpenPage(f);
    QVERIFY(page);
    ChooseCompany(*page, 1, 2);
    // No events run between this click and the next, so the answer for 501 can arrive only when
    // 502 is already the current role.
    page->ClickNode(page->RoleNode(501));
    page->ClickNode(page->RoleNode(502));  // before 501's answer
    // Waits for both roles to be marked as loaded. Waiting for the list to show 502's member could
    // end before the answer for 501 came, and the check below would then prove nothing.
    QVERIFY(WaitEvents(
        [&] { return Tfrmrole_tree::MembersLoaded(page->RoleNode(501)) && Tfrmrole_tree::MembersLoaded(page->RoleNode(502)); }));
    QCOMPARE(Column(page->lv_roleuser, 2), QStringList({"103"}));
    // 501's members were kept: shown without asking again.
    page->ClickNode(page->RoleNode(501));
    QCOMPARE(Column(page->lv_roleuser, 2), QStringList({"101", "102"}));
    QCOMPARE(Count(f.SentCommands(), "GetUsersByRoleIdStream"), 2);
  }

  void RenameAndDelete() {
    TConsoleUiFixture f("ui_role_edit", RoleSeed());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain("1", "boss", "secret"));
    Tfrmrole_tree* page = OpenPage(f);
    QVERIFY(page);
    QCOMPARE(page->tv_company->topLevelItemCount(), 1);  // the login's company only
    ChooseCompany(*page, 1, 2);
    page->ClickNode(page->RoleNode(501));
    QVERIFY(WaitEvents([&] { return page->lv_roleuser->topLevelItemCount() == 2; }));
    // The baseline for three attempts that must send nothing: an unchanged role, a name already
    // taken and a declined confirmation.
    size_t sent = f.Sent.size();
    page->btn_roleeditClick();  // unchanged: nothing
    // The spaces are trimmed before the name is compared, so this text collides with role 502 and
    // the prompt shows it without them.
    page->edt_rolename->setText(" 访客 ");
    page->btn_roleeditClick();
    QVERIFY(f.Prompts.Shown("角色名为：'访客'已经存在,不允许同时存在两个相同的角色名称！"));
    QCOMPARE(f.Sent.size(), sent);
    // The fixture now answers the confirmation with no, so the new name must not reach the server.
    f.Prompts.ConfirmAnswer = false;
    page->edt_rolename->setText("超级管理员");
    page->btn_roleeditClick();
    QCOMPARE(f.Sent.size(), sent);
    f.Prompts.ConfirmAnswer = true;
    page->mm_roledesc->setPlainText("所有权限");
    page->btn_roleeditClick();
    QVERIFY(WaitEvents([&] { return f.Prompts.Shown("修改角色成功！"); }));
    QCOMPARE(page->RoleNode(501)->text(0), QString("超级管理员"));
    QCOMPARE(f.Query("SELECT caption, des FROM role WHERE roleid = 501"), std::string("超级管理员\t所有权限"));
    // Its popup menu and properties; the all-roles root offers only adding.
    QCOMPARE(page->NodeMenuActions(page->RoleNode(501)),
             QList<QAction*>({page->act_roleadd, page->act_roleedit, page->act_roledel, page->act_useradd, page->act_roleprop}));
    QCOMPARE(page->NodeMenuActions(page->GlobalAllRoleNode), QList<QAction*>({page->act_roleadd}));
    QVERIFY(page->NodeMenuActions(nullptr).isEmpty());
    // Acts on role 501, clicked last, and has to show the name and description saved above.
    page->act_roleprop->trigger();
    QCOMPARE(f.Prompts.Messages.back().Title, std::string("角色属性"));
    QCOMPARE(f.Prompts.Messages.back().Text, std::string("角色名称：超级管理员\n\n角色描述：所有权限"));

    page->ClickNode(page->RoleNode(502));
    // The member list must hold a row before the delete; otherwise the check for an empty list
    // afterwards would pass without the delete having cleared it.
    QVERIFY(WaitEvents([&] { return page->lv_roleuser->topLevelItemCount() == 1; }));
    page->act_roledel->trigger();
    QVERIFY(f.Prompts.Shown("您确定要删除选中的角色:'访客'吗？"));
    QVERIFY(WaitEvents([&] { return page->RoleNode(502) == nullptr; }));
    QCOMPARE(page->lv_roleuser->topLevelItemCount(), 0);
    // Counts can't be negative, so a sum of 0 means that the role, its members and its rights are
    // gone together.
    QCOMPARE(f.Query("SELECT (SELECT COUNT(*) FROM role WHERE roleid = 502) + (SELECT COUNT(*) FROM emp_role WHERE roleid = 502)"
                     " + (SELECT COUNT(*) FROM role_right WHERE roleid = 502)"),
             std::string("0"));
    // Not listed after the next company click either.
    ChooseCompany(*page, 1, 1);
  }

  // Goes through three dialogs in order: one creates a role with rights and limits, one edits
  // both, and one changes the name without opening the rights dialog. The later ones rely on the
  // role and the limits stored by the first.
  void RoleDialogStoresRightsAndLimits() {
    TConsoleUiFixture f("ui_role_box", RoleSeed());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    Tfrmrole_tree* page = OpenPage(f);
    QVERIFY(page);
    page->AddRole();  // no company chosen
    QVERIFY(f.Prompts.Shown("请在左边选择指定的公司,然后添加角色!"));
    ChooseCompany(*page, 1, 2);
    // Reads the whole role_limit table in id order without a role filter, which works because a
    // single role gets limits in this test. Rows left behind by an edit would show up as extra
    // entries.
    const auto limits = [&] { return f.Query("SELECT GROUP_CONCAT(rvalue ORDER BY id SEPARATOR ',') FROM role_limit"); };

    // Create: two rights, two edited limits (a typed letter is dropped).
    bool waitedForRead = false;
    // The rights dialog opens from within the role dialog, so this script puts the inner one in
    // its place before it clicks btn_right. Both run inside the AddRole() call below.
    f.Runner.Script = [&](QDialog& d) {
      auto& box = dynamic_cast<Tfrmrole_box&>(d);
      QCOMPARE(box.windowTitle(), QString("添加角色"));
      box.edt_name->setText(" 测试角色 ");
      f.Runner.Script = [&](QDialog& d2) {
        auto& opt = dynamic_cast<Tfrmrole_right_option&>(d2);
        // OK stays disabled until the dialog has finished reading. The flag starts as false and is
        // checked after AddRole(), so it also shows that the inner script ran.
        waitedForRead = !opt.btn_ok->isEnabled();
        QVERIFY(WaitEvents([&] { return opt.btn_ok->isEnabled(); }));
        QTreeWidgetItem* all = opt.tv_right->topLevelItem(0);
        QCOMPARE(all->text(0), QString("全部权限"));
        QCOMPARE(all->childCount(), 2);
        all->child(0)->setCheckState(0, Qt::Checked);
        all->child(1)->setCheckState(0, Qt::Checked);
        opt.FRightLimitMap["SingleFileSize"]->setEditText("750");
        // Sent as key presses so that the edit handles them like typing: "a5" leaves 5, which the
        // stored OffileFileSize:5 confirms.
        QTest::keyClicks(opt.FRightLimitMap["OffileFileSize"]->lineEdit(), "a5");
        opt.btn_ok->click();
      };
      box.btn_right->click();
      QCOMPARE(box.ListedRights(), std::vector<int32_t>({9001, 9002}));
      box.btn_ok->click();
      QVERIFY(WaitEvents([&] { return page->GlobalAllRoleNode->childCount() == 3; }));
      // GROUP_CONCAT gives NULL while the table is empty, so the wait asks for a text longer than
      // four characters, which neither an empty text nor the word NULL can be.
      QVERIFY(WaitEvents([&] { return limits().size() > 4; }));
      QVERIFY(box.isVisible());  // open for the next role
      QVERIFY(box.edt_name->text().isEmpty());
    };
    page->AddRole();
    QVERIFY(waitedForRead);
    const std::string role = f.Query("SELECT roleid FROM role WHERE caption = '测试角色' AND companyid = 1");
    // The id is pasted into the SQL texts below and converted by std::stoi; an empty one would
    // break both.
    QVERIFY(!role.empty());
    QCOMPARE(f.Query("SELECT COUNT(*) FROM role_right WHERE roleid = " + role), std::string("2"));
    // Two limits were edited, yet eleven are stored: the dialog writes the full set, with 50 for
    // those left alone.
    QCOMPARE(limits(), std::string("SingleFileSize:750,OffileFileSize:5,GroupFileSize:50,GroupMsgRecvCount:50,"
                                   "GroupFileRecvCount:50,Keys_GroupCreateCount:50,GroupSendSmsCount:50,GroupSendFaxCount:50,"
                                   "GroupSendMeetCount:50,GroupSendTTSCount:50,GroupSendMailCount:50"));
    QCOMPARE(page->tv_role->currentItem()->text(0), QString("测试角色"));

    // Edit: the rights come from the server, the stored limits read back; one changed.
    page->ClickNode(page->RoleNode(std::stoi(role)));
    f.Runner.Script = [&](QDialog& d) {
      auto& box = dynamic_cast<Tfrmrole_box&>(d);
      QCOMPARE(box.windowTitle(), QString("修改角色"));
      QVERIFY(WaitEvents([&] { return box.ListedRights().size() == 2; }));
      f.Runner.Script = [&](QDialog& d2) {
        auto& opt = dynamic_cast<Tfrmrole_right_option&>(d2);
        QVERIFY(WaitEvents([&] { return opt.btn_ok->isEnabled(); }));
        // 750 was stored by the first dialog, so the edit has to start from the saved value.
        QCOMPARE(opt.FRightLimitMap["SingleFileSize"]->currentText(), QString("750"));
        // The second child is right 9002; with it unchecked, 9001 alone remains in role_right.
        opt.tv_right->topLevelItem(0)->child(1)->setCheckState(0, Qt::Unchecked);
        opt.FRightLimitMap["GroupSendMailCount"]->setEditText("80");
        opt.btn_ok->click();
      };
      box.btn_right->click();
      box.edt_name->setText("改过的角色");
      box.btn_ok->click();
      // A successful edit closes the dialog with Accepted, while the create dialog stayed open for
      // another role.
      QVERIFY(WaitEvents([&] { return !box.isVisible(); }));
      QCOMPARE(box.result(), int(QDialog::Accepted));
    };
    page->EditRole();
    QCOMPARE(page->RoleNode(std::stoi(role))->text(0), QString("改过的角色"));
    QCOMPARE(f.Query("SELECT caption FROM role WHERE roleid = " + role), std::string("改过的角色"));
    QCOMPARE(f.Query("SELECT rightid FROM role_right WHERE roleid = " + role), std::string("9001"));
    // Still eleven entries in the same order, with just the mail count moved from 50 to 80: the
    // edit must not add a second set.
    QCOMPARE(limits(), std::string("SingleFileSize:750,OffileFileSize:5,GroupFileSize:50,GroupMsgRecvCount:50,"
                                   "GroupFileRecvCount:50,Keys_GroupCreateCount:50,GroupSendSmsCount:50,GroupSendFaxCount:50,"
                                   "GroupSendMeetCount:50,GroupSendTTSCount:50,GroupSendMailCount:80"));
    QCOMPARE(Column(page->lv_roleright, 1), QStringList({"9001"}));

    // Without "权限(&P)" no limits are written.
    const size_t before = f.Sent.size();
    f.Runner.Script = [&](QDialog& d) {
      auto& box = dynamic_cast<Tfrmrole_box&>(d);
      QVERIFY(WaitEvents([&] { return box.ListedRights().size() == 1; }));
      box.edt_name->setText("再改");
      box.btn_ok->click();
      QVERIFY(WaitEvents([&] { return !box.isVisible(); }));
    };
    page->EditRole();
    // Sent keeps the requests of the whole test, so the search starts at the size taken before
    // this dialog and leaves out the two earlier ones.
    for (size_t i = before; i < f.Sent.size(); ++i) QVERIFY(f.Sent[i]->Cmd() != "RoleRightLimit");
    QCOMPARE(page->RoleNode(std::stoi(role))->text(0), QString("再改"));
  }
};

QTEST_MAIN(RolePageTest)
#include "RolePageTest.moc"
