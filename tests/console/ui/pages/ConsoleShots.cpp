// console_shots FOLDER PORT COMPANY USER PASSWORD OUTDIR: drives Corlane's forms against a
// running `server manager` and saves what they look like as PNG files in OUTDIR, one per form:
// the login form in both heights, the main window maximised on the organisation, roles and
// views pages, each page's dialogs, two message boxes and the pages of the side bar (the file
// names are in the Save calls below). Under a window manager each window is taken from the
// screen with its frame. tools/console-screenshots.sh runs it.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <cstdio>
#include <string>

#include "ConsoleUiFixture.h"
#include "console/net/NetWorkStartup.h"
#include "console/ui/core/ConsoleFolder.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/ConsoleKeys.h"
#include "console/ui/core/EmpListModel.h"
#include "console/ui/core/GlobalIdModule.h"
#include "console/ui/core/OrgTreeModel.h"
#include "console/ui/core/QtTranslation.h"
#include "console/ui/pages/BoxDialog.h"
#include "console/ui/pages/EmpAddForm.h"
#include "console/ui/pages/LoginForm.h"
#include "console/ui/pages/MainWindow.h"
#include "console/ui/pages/ManagerPsChange.h"
#include "console/ui/pages/MsgRecord.h"
#include "console/ui/pages/MultiDomainPage.h"
#include "console/ui/pages/NewPage.h"
#include "console/ui/pages/OrgDragDrop.h"
#include "console/ui/pages/OrgPage.h"
#include "console/ui/pages/PageHost.h"
#include "console/ui/pages/PopMessage.h"
#include "console/ui/pages/QtPrompter.h"
#include "console/ui/pages/RoleBoxDialog.h"
#include "console/ui/pages/RoleRightOptionDialog.h"
#include "console/ui/pages/RoleTreePage.h"
#include "console/ui/pages/RoleUserDialog.h"
#include "console/ui/pages/RolesSelectDialog.h"
#include "console/ui/pages/SysMsgBroadCast.h"
#include "console/ui/pages/UserBoxDialog.h"
#include "console/ui/pages/UserInfoPage.h"
#include "console/ui/pages/ViewDropTree.h"
#include "console/ui/pages/ViewListPage.h"
#include "console/ui/pages/ViewWizard.h"
#include "console/ui/pages/WebIntegration.h"
#include "console/ui/pages/WebIntegrationInfo.h"

using namespace corlane;

namespace {
/// W's window as the screen shows it, with the window manager's frame.
bool Save(QWidget& W, const QString& File) {
  // W may be a child widget; window() climbs to the top-level one. The picture is cut out of the
  // screen, so whatever covers the window would be in it, hence the raising and activating.
  QWidget* window = W.window();
  window->raise();
  window->activateWindow();
  // Framed (under a window manager) and painted.
  if (!(window->windowFlags() & Qt::FramelessWindowHint))
    WaitEvents([&] { return window->frameGeometry() != window->geometry(); }, 3000);
  // The condition is never true, so this is a plain pause of 600 ms in which events are still
  // handled and the window can paint.
  WaitEvents([] { return false; }, 600);
  QScreen* screen = window->screen();
  // frameGeometry counts from the corner of the whole desktop, grabWindow from that of its screen.
  // On a screen that starts at x = 1920, a frame at x = 2000 has to be grabbed at x = 80.
  const QRect frame = window->frameGeometry().translated(-screen->geometry().topLeft());
  const bool ok = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).save(File);
  std::printf("%s: %s\n", ok ? "saved" : "not saved", File.toStdString().c_str());
  return ok;
}

/// The message box that Prompt shows, as the console shows it (the real prompter), closed
/// with its escape button.
bool SaveMessageBox(const QString& File, const std::function<void()>& Prompt) {
  // A message box blocks Prompt until it is closed, so the picture cannot be taken after the call.
  // A timer that ticks inside the box's own event loop takes it and then closes the box, which
  // lets Prompt return. If no box appears, the result stays false.
  TQtPrompter real;
  // Kept before the swap so that the test prompter can be put back once the box is closed; the
  // steps after this one rely on it.
  Prompter& test = ConsolePrompter();
  SetConsolePrompter(&real);
  bool ok = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Ticks that come before the box is on the screen do nothing, and the timer tries again 100 ms
    // later.
    if (!box || !box->isVisible()) return;
    // Stopped before Save, which handles events while it waits: another tick in that time would
    // start a second picture of the same box.
    poll.stop();
    ok = Save(*box, File);
    box->reject();
  });
  poll.start(100);
  Prompt();
  SetConsolePrompter(&test);
  return ok;
}

/// The whole screen (a pop-up menu is a window of its own).
bool SaveScreen(const QString& File) {
  // Gives the menu 400 ms to be painted. Without a rectangle, grabWindow(0) takes the screen in
  // full.
  WaitEvents([] { return false; }, 400);
  const bool ok = QApplication::primaryScreen()->grabWindow(0).save(File);
  std::printf("%s: %s\n", ok ? "saved" : "not saved", File.toStdString().c_str());
  return ok;
}

/// The add form, the drop menu and the user-move dialog, from the first company's first two
/// departments.
bool MoveAndAddShots(TfrmMain& Main, TTestRunner& Runner, const QString& Out) {
  // Needs a company with at least two departments: the first is the drop target of the department
  // drag and the second its source. In the user drag after it, the second is the target.
  TOrgPage& page = *Main.ts_userinfor;
  const QModelIndex company = page.vstModel->index(0, 0);
  const QModelIndex first = page.vstModel->index(0, 0, company), second = page.vstModel->index(1, 0, company);
  const TDepartment* dept = page.vstModel->Record(first);
  if (!dept || !second.isValid()) return false;
  bool ok = true;
  // The add form is only filled in, photographed and closed; its button is not pressed, so dave is
  // not submitted from here.
  TfrmEmpAdd* form = Main.OpenEmpAdd(dept->eid, dept->bm);
  form->edt_username->setText("dave");
  form->edt_realname->setText(QString::fromUtf8("戴维"));
  form->edt_mobile->setText("13800000000");
  ok &= Save(*form, Out + "/emp-add.png");
  form->close();

  TOrgDragDrop& dd = *Main.DragDrop;
  // The drag is played by calling the handlers in the order a mouse would: press on the second
  // department, move over the first, let go.
  dd.vstMouseDown(second);
  dd.vstDragOver(TOrgDragDrop::TSource::Tree, first);
  dd.vstDragDrop(TOrgDragDrop::TSource::Tree);
  WaitEvents([&] { return dd.PopupMenu->isVisible(); }, 5000);
  // Highlights the entry for the picture without triggering it. Hiding the menu afterwards leaves
  // the drop without a choice.
  dd.PopupMenu->setActiveAction(dd.N5);
  ok &= SaveScreen(Out + "/drop-menu.png");
  dd.PopupMenu->hide();

  // A drag from the user list needs a selected user. The Rows flag extends the selection from the
  // one cell to its whole line.
  page.lv_emp->selectionModel()->select(page.lv_empModel->index(0, 0),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // The script has to be set before the drop, because the runner hands it the dialog that the drop
  // opens.
  Runner.Script = [&](QDialog& d) { ok &= Save(d, Out + "/user-move.png"); };
  dd.vstDragOver(TOrgDragDrop::TSource::UserList, second);
  dd.vstDragDrop(TOrgDragDrop::TSource::UserList);
  // The script holds references to locals of this function and must not stay set after it returns.
  Runner.Script = nullptr;
  return ok;
}

/// The company and department dialog's pages, from the first company and its first department.
bool ShootBoxes(TfrmMain& Main, TTestRunner& Runner, const QString& Out) {
  TOrgPage& page = *Main.ts_userinfor;
  const QModelIndex company = page.vstModel->index(0, 0), dept = page.vstModel->index(0, 0, company);
  if (!dept.isValid()) return false;
  bool ok = true;
  // Makes the node current, as the actions take no node themselves, and then triggers the action.
  // The flag shot starts as false for each call, so an action that opens no dialog makes the
  // result false.
  const auto shoot = [&](QAction* Action, const QModelIndex& Node, const char* File) {
    page.vst->setCurrentIndex(Node);
    bool shot = false;
    Runner.Script = [&](QDialog& d) { shot = Save(d, Out + "/" + File); };
    Action->trigger();
    ok &= shot;
  };
  shoot(Main.company_edit, company, "box-company.png");
  shoot(Main.box_deptadd, dept, "box-deptadd.png");
  shoot(Main.box_deptedit, dept, "box-deptedit.png");
  shoot(Main.box_deptdel, dept, "box-deptdel.png");
  // The last script still refers to a variable inside shoot that no longer exists, so it is
  // removed before another dialog can run it.
  Runner.Script = nullptr;
  return ok;
}

/// The membership dialogs, on the first role of the first company that has members.
bool ShootPickers(TfrmMain& Main, TTestRunner& Runner, const QString& Out) {
  // The action opens the roles page, which is then looked up in the page host by its name. The
  // function gives up with false if the page, a company, a role or a member is lacking, since the
  // dialogs below need all four.
  Main.user_right->trigger();
  auto* page = dynamic_cast<Tfrmrole_tree*>(Main.PageHost()->Find("role_tree"));
  if (!page || page->tv_company->topLevelItemCount() == 0) return false;
  const int32_t eid = page->tv_company->topLevelItem(0)->data(0, Qt::UserRole).toInt();
  page->CompanyClick(eid);
  // The wait can also end by running out of time, which is why the count is tested again after it.
  WaitEvents([&] { return page->GlobalAllRoleNode->childCount() > 0; });
  if (page->GlobalAllRoleNode->childCount() == 0) return false;
  QTreeWidgetItem* role = page->GlobalAllRoleNode->child(0);
  page->ClickNode(role);
  // Waits for both the loaded mark on the role and the rows in the list, because the steps below
  // select the first row.
  WaitEvents([&] { return Tfrmrole_tree::MembersLoaded(role) && page->lv_roleuser->topLevelItemCount() > 0; });
  if (page->lv_roleuser->topLevelItemCount() == 0) return false;
  page->GlobalAllGrightNode->setExpanded(true);
  page->tv_company->setCurrentItem(page->tv_company->topLevelItem(0));
  bool ok = Save(Main, Out + "/main-roles.png");
  // The cast is to a reference, so a dialog of another type throws instead of being photographed
  // under the wrong name.
  Runner.Script = [&](QDialog& d) {
    auto& box = dynamic_cast<Tfrmuser_box&>(d);
    box.pc_user->setCurrentWidget(box.ts_org);
    QTreeWidgetItem* top = box.tv_dept->topLevelItem(0);
    if (top && top->childCount() > 0) {
      // Pressing a department loads what is under it. The wait is limited to 10 seconds, and the
      // picture is taken even if nothing has arrived, as for an empty department.
      box.DeptNodePressed(top->child(0));
      WaitEvents([&] { return top->child(0)->childCount() > 0; }, 10000);
      box.tv_dept->expandAll();
    }
    ok &= Save(box, Out + "/user-picker.png");
  };
  page->AddUsers();
  // The role dialog and its rights and limits.
  Runner.Script = [&](QDialog& d) {
    auto& box = dynamic_cast<Tfrmrole_box&>(d);
    box.edt_name->setText(QString::fromUtf8("项目经理"));
    box.mm_desc->setPlainText(QString::fromUtf8("项目组的负责人"));
    ok &= Save(box, Out + "/role-box.png");
    // The rights button opens a second dialog from inside the role dialog, so the script for it
    // has to be in place before the click at the end.
    Runner.Script = [&](QDialog& o) {
      auto& option = dynamic_cast<Tfrmrole_right_option&>(o);
      // Waits up to 20 seconds for the OK button to be enabled before the tree is expanded and
      // photographed.
      WaitEvents([&] { return option.btn_ok->isEnabled(); }, 20000);
      option.tv_right->expandAll();
      ok &= Save(option, Out + "/role-right-option.png");
    };
    box.btn_right->click();
  };
  page->AddRole();
  // The role is chosen again after the role dialog and one member selected, so that the delete
  // dialog has something to work on.
  page->ClickNode(role);
  page->lv_roleuser->topLevelItem(0)->setSelected(true);
  Runner.Script = [&](QDialog& d) { ok &= Save(d, Out + "/role-user-delete.png"); };
  page->DeleteUsers();
  {
    // This dialog is built here and not opened through the page, so it is handed to the runner by
    // hand. The block ends its life before the next step changes the selection.
    Tfrmrole_user move(*page, Main.Model(), Tfrmrole_user::gaMove, page->SelectedRole()->id, 0, eid, page->SelectedMembers());
    Runner.Script = [&](QDialog& d) { ok &= Save(d, Out + "/role-user-move.png"); };
    Runner.Run(move);
  }
  // Starts again from exactly one selected member.
  page->lv_roleuser->clearSelection();
  page->lv_roleuser->topLevelItem(0)->setSelected(true);
  // The dialog may open only after AssignRoles has returned, so the flag is waited for and the
  // script stays set until then. If it does not open within 20 seconds, the function returns
  // false.
  bool picked = false;
  Runner.Script = [&](QDialog& d) {
    picked = true;
    ok &= Save(d, Out + "/roles-select.png");
  };
  page->AssignRoles();
  WaitEvents([&] { return picked; }, 20000);
  Runner.Script = nullptr;
  return ok && picked;
}

/// The view editor's steps (view-step1/2/3.png, view-preview.png) on a new view of the first
/// department and its members, then the multi-domain page (multidomain.png).
bool ViewShots(TfrmMain& Main, TTestRunner& Runner, TTestPrompter& Prompts, const QString& Out) {
  bool shots = true;
  Main.user_view_set->trigger();
  if (Tfrmview* list = Main.frmview) {
    // The button being enabled is the sign that the page can take a new view.
    WaitEvents([&] { return list->btn_add->isEnabled(); }, 20000);
    WaitEvents([&] { return list->tv_view->topLevelItemCount() > 0; }, 3000);  // the views of a run before
    Runner.Script = [&](QDialog& d) {
      auto* e = dynamic_cast<Tfrmviewinfo*>(&d);
      // A dialog of another type is passed over without a picture.
      if (!e) return;
      e->resize(900, 620);
      // A name no view has yet (a run before stored its own).
      QString name = QString::fromUtf8("项目视图");
      // Tries 项目视图, then 项目视图2, 项目视图3 and so on until no view in the list has the name. If the
      // first two are taken, the first pass sets the 2, the second sets the 3, and the next test
      // ends the loop.
      for (int n = 2; Tfrmviewinfo::FindNode(list->tv_view, [&](QTreeWidgetItem* v) { return v->text(0) == name; }); ++n)
        name = QString::fromUtf8("项目视图") + QString::number(n);
      e->edt_viewname->setText(name);
      e->view_descs->setPlainText(QString::fromUtf8("项目组的成员与负责人"));
      e->rb_levelx->setChecked(true);
      e->cb_level->setCurrentIndex(9);
      shots &= Save(*e, Out + "/view-step1.png");
      e->Next1();
      QTreeWidgetItem* company = e->tv_group->topLevelItem(0);
      QTreeWidgetItem* dept = company && company->childCount() ? company->child(0) : nullptr;
      QTreeWidgetItem* root = e->tv_viewtree->topLevelItem(0);
      // Without a department or a root the tree is left unfilled, but the step is still
      // photographed.
      if (dept && root) {
        e->ClickNode(e->tv_group, dept);
        // Clicking the department starts loading what it holds. Adding it, and looking for a
        // member in the left tree, has to wait until no load is pending.
        WaitEvents([&] { return e->PendingLoads() == 0; }, 20000);
        e->AddFromOrg(dept, root, mkLastChild);
        // AddLabel is given no node, so the tree's current item is set first to say where the
        // label goes.
        e->tv_viewtree->setCurrentItem(root);
        e->AddLabel(true, "负责人");
        // Looks for the kind of node as well as the text, so that an entry of another kind with
        // the same name is not taken for the label.
        QTreeWidgetItem* label = Tfrmviewinfo::FindNode(e->tv_viewtree, [](QTreeWidgetItem* n) {
          return Tfrmviewinfo::Image(n) == viNode && n->text(0) == QString::fromUtf8("负责人");
        });
        QTreeWidgetItem* user =
            Tfrmviewinfo::FindNode(e->tv_group, [](QTreeWidgetItem* n) { return Tfrmviewinfo::Image(n) == viMember; });
        if (label && user) e->AddFromOrg(user, label, mkLastChild);
        root->setExpanded(true);
        // Opens the first node directly below the root; deeper ones are passed over by the test on
        // the parent.
        if (QTreeWidgetItem* v = Tfrmviewinfo::FindNode(e->tv_viewtree, [&](QTreeWidgetItem* n) { return n->parent() == root; }))
          e->ClickNode(e->tv_viewtree, v);
        WaitEvents([&] { return e->PendingLoads() == 0; }, 20000);
      }
      shots &= Save(*e, Out + "/view-step2.png");
      e->Next2();
      if (QTreeWidgetItem* u =
              Tfrmviewinfo::FindNode(e->tv_right, [](QTreeWidgetItem* n) { return Tfrmviewinfo::Image(n) == viMember; })) {
        e->ClickNode(e->tv_right, u);
        e->rb_custom->setChecked(true);
        e->cb_uhide->setChecked(true);
      }
      shots &= Save(*e, Out + "/view-step3.png");
      e->Preview();
      shots &= Save(*e, Out + "/view-preview.png");
      // Leaves the preview before finishing. Finish closes the window only once it is through, so
      // the script waits up to 20 seconds for it to disappear.
      e->Back();
      e->Finish();
      WaitEvents([&] { return !e->isVisible(); }, 20000);
    };
    list->btn_addClick();
    Runner.Script = nullptr;
    if (QTreeWidgetItem* first = list->tv_view->topLevelItem(0)) list->tv_view->setCurrentItem(first);
    shots &= Save(Main, Out + "/main-views.png");
  }
  Main.act_user_MultiDom->trigger();
  if (auto* md = dynamic_cast<TfrmMultiDomainEx*>(Main.PageHost()->Find("multidomainEx"))) {
    // The page is filled by the server, so at least one answer has to be in before the first view
    // is shown.
    WaitEvents([&] { return md->Answers() > 0; }, 20000);
    md->ShowView(md->tv_group->topLevelItem(0));
    shots &= Save(Main, Out + "/multidomain.png");
  }
  Prompts.Messages.clear();
  return shots;
}
/// A 32×32 icon for the editor to upload.
std::string WriteIcon(const QString& Folder) {
  QImage icon(32, 32, QImage::Format_RGB32);
  icon.fill(QColor(0x2e, 0x9d, 0x5b));
  QPainter g(&icon);
  g.setPen(Qt::white);
  g.drawEllipse(6, 6, 19, 19);
  // The painter has to let go of the image before the image is saved.
  g.end();
  const QString file = Folder + "/portal-icon.bmp";
  icon.save(file, "BMP");
  return file.toStdString();
}

/// The portal entries, with the editor adding one with an icon.
bool ShotWebIntegration(TfrmMain& Main, TTestRunner& Runner, const QString& Out) {
  Main.sys_webconfig->trigger();
  auto* page = qobject_cast<TfrmWebIntegration*>(Main.PageHost()->Find("web_integration"));
  if (!page) return false;
  WaitEvents([] { return false; }, 1500);  // the list and its icons
  bool shots = true;
  // The icon is written among the pictures because the editor wants a path to a file; it is
  // deleted again once the editor is done.
  const std::string icon = WriteIcon(Out);
  Runner.Script = [&](QDialog& d) {
    auto& editor = static_cast<TfrmWebIntegrationInfo&>(d);
    editor.rb_SysIntegrate->click();
    editor.edt_Name->setText(QString::fromUtf8("办公系统"));
    editor.mem_url->setPlainText("http://oa.example.com/");
    editor.edt_SortNumber->setText("1");
    editor.ChoosePicture(icon);
    shots &= Save(editor, Out + "/webintegration-editor.png");
    // Counted before OK is clicked, since the wait below ends when the list has grown past it:
    // with 3 entries it waits for the fourth. If the name is already listed, the script leaves the
    // editor without saving, because a second link of that name would be refused.
    const int rows = page->lv_WebIntegration->topLevelItemCount();
    for (int i = 0; i < rows; ++i)
      if (page->lv_WebIntegration->topLevelItem(i)->text(0) == editor.edt_Name->text()) return;  // stored by a run before
    editor.btn_OK->click();
    WaitEvents([&] { return page->lv_WebIntegration->topLevelItemCount() > rows; }, 20000);
  };
  page->btn_addClick();
  Runner.Script = nullptr;
  QFile::remove(QString::fromStdString(icon));
  // Save stands first so that the page is photographed even if the editor's picture failed; the
  // other way round, && would skip it.
  return Save(Main, Out + "/webintegration.png") && shots;
}

// Fills in the page, saves it to the server and photographs it once the console has reported the
// outcome.
bool ShotNewPage(TfrmMain& Main, TTestPrompter& Prompts, const QString& Out) {
  Main.confg_NewPage->trigger();
  auto* page = qobject_cast<TfrmNewPage*>(Main.PageHost()->Find("new_page"));
  if (!page) return false;
  // An index of -1 means that no company is chosen. Setting the index from code does not count as
  // closing the list, so the handler for that is called by hand.
  if (page->cmb_Company->currentIndex() < 0 && page->cmb_Company->count() > 0) {
    page->cmb_Company->setCurrentIndex(0);
    page->cmb_CompanyCloseUp();
  }
  WaitEvents([] { return false; }, 500);
  page->CheckBox1->setChecked(true);
  page->edt_title->setText(QString::fromUtf8("公司新闻"));
  page->mem_URL->setPlainText("http://news.example.com/today");
  // The test prompter still holds the messages of earlier steps, so the wait is for one more than
  // there were before the click, not for any message.
  const size_t before = Prompts.Messages.size();
  page->btn_Save->click();
  WaitEvents([&] { return Prompts.Messages.size() > before; }, 20000);
  return Save(Main, Out + "/newpage.png");
}

// Only fills in the dialog and photographs it. OK is not clicked, so the password is not changed
// from here. The result stays false if the action opens no dialog.
bool ShotManagerPs(TfrmMain& Main, TTestRunner& Runner, const QString& Out) {
  bool shot = false;
  Runner.Script = [&](QDialog& d) {
    auto& dialog = static_cast<TfrmManagerPsChange&>(d);
    dialog.edt_oldps->setText("old");
    dialog.edt_ps->setText("new");
    dialog.edt_psOK->setText("new");
    shot = Save(dialog, Out + "/managerps.png");
  };
  Main.sys_managerPs->trigger();
  Runner.Script = nullptr;
  return shot;
}

// Searches the records of alice and waits up to 20 seconds for a row. With no records the page is
// photographed with an empty list and nothing selected.
bool ShotMsgRecord(TfrmMain& Main, const QString& Out) {
  Main.qry_MSNRecord->trigger();
  auto* page = qobject_cast<TfrmMsgRecord*>(Main.PageHost()->Find("msg_record"));
  if (!page) return false;
  page->edt_mail->setText("alice");
  page->btn_search->click();
  WaitEvents([&] { return page->Lv_MessageRecord->topLevelItemCount() > 0; }, 20000);
  if (QTreeWidgetItem* first = page->Lv_MessageRecord->topLevelItem(0)) page->Lv_MessageRecord->setCurrentItem(first);
  return Save(Main, Out + "/msgrecord.png");
}

/// The pop-up once it has slid in.
bool SavePop(TFrmPopMessage* Pop, const QString& File) {
  // A missing pop-up counts as a failure, which lets callers pass the result of LastPop on
  // unchecked.
  if (!Pop) return false;
  WaitEvents([&] { return !Pop->FadeInTimer->isActive(); }, 5000);
  const bool ok = Save(*Pop, File);
  // Closed so that LastPop does not find this one again when the next is looked for.
  Pop->close();
  return ok;
}

// Returns a visible pop-up or null. Closed ones that still exist are skipped by the visibility
// test. With several open, the last in Qt's list is taken, which need not be the newest, so
// callers close each one first.
TFrmPopMessage* LastPop() {
  TFrmPopMessage* found = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* p = qobject_cast<TFrmPopMessage*>(w); p && p->isVisible()) found = p;
  return found;
}

// Photographs the filled page, then the preview pop-up, then really sends the message and
// photographs the pop-up that tells the result.
bool ShotBroadcast(TfrmMain& Main, const QString& Out) {
  Main.sys_sysmsgSend->trigger();
  auto* page = qobject_cast<TfrmSysMSgBroadCast*>(Main.PageHost()->Find("sys_msg_broadcast"));
  if (!page) return false;
  page->edt_title->setText(QString::fromUtf8("系统维护通知"));
  page->mem_URL->setPlainText(QString::fromUtf8(
      "今晚 22:00 至 23:00 系统维护，期间可能无法登录。\r\n详情请见<a href=\"http://www.example.com/notice\">维护公告</a>。"));
  bool shots = Save(Main, Out + "/broadcast.png");
  page->btn_view2->click();
  shots &= SavePop(LastPop(), Out + "/popup.png");
  page->btn_Send->click();
  // Sending runs on after the click, and the result pop-up is looked for only when it has ended or
  // 60 seconds have passed.
  WaitEvents([&] { return !page->Sending(); }, 60000);
  return SavePop(LastPop(), Out + "/popup-result.png") && shots;
}
}  // namespace

// Sets up the console's globals, logs in, runs the shots one after the other on the same main
// window and closes it. The order counts: the folder comes before the keys that are read from it,
// and the prompter and the runner before the window that uses them.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  InstallQtTranslation(app);
  // Six arguments and the program's own name make seven.
  if (argc != 7) {
    std::fprintf(stderr, "usage: console_shots FOLDER PORT COMPANY USER PASSWORD OUTDIR\n");
    return 2;
  }
  const std::string folder = argv[1], company = argv[3], user = argv[4], password = argv[5];
  const int port = std::stoi(argv[2]);
  const QString out = QString::fromLocal8Bit(argv[6]);
  QDir().mkpath(out);
  SetConsoleFolder(folder);
  std::string error;
  auto keys = TConsoleKeys::Load(ConsoleFolder().KeysIni(), error);
  if (!keys) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  SetConsoleKeys(*keys);
  // The prompter, the runner and the engine are declared before the main window and so are
  // destroyed after it, which keeps them alive for as long as it may use them.
  TTestPrompter prompts;
  SetConsolePrompter(&prompts);
  TTestRunner runner;
  SetConsoleDialogRunner(&runner);
  TConsoleNetRuntime runtime;
  TDataModule_GetID getID;
  TfrmMain main(&getID);
  bool shots = true;
  // Runs while Start shows the login form. The short form is photographed first, then the network
  // settings are opened, which makes it tall, and the local server is entered with the given port.
  // The login goes on after the click, so the script waits up to 60 seconds for the form to
  // disappear.
  runner.Script = [&](QDialog& d) {
    auto& form = static_cast<TfrmLogin&>(d);
    form.edt_eid->setText(QString::fromStdString(company));
    form.edt_username->setText(QString::fromStdString(user));
    form.edt_ps->setText(QString::fromStdString(password));
    shots &= Save(form, out + "/login-short.png");
    form.btn_setnet->click();
    form.cmb_Ip->setEditText("127.0.0.1");
    form.edtPort->setText(QString::number(port));
    shots &= Save(form, out + "/login-tall.png");
    form.btn_login->click();
    WaitEvents([&] { return !form.isVisible(); }, 60000);
  };
  if (!main.Start()) {
    std::fprintf(stderr, "the login did not complete\n");
    // The messages that the test prompter gathered in place of showing them are the only hint at
    // why the login failed, so they are printed.
    for (const auto& m : prompts.Messages) std::fprintf(stderr, "  %s: %s\n", m.Title.c_str(), m.Text.c_str());
    return 1;
  }
  // Maximised by the window manager.
  WaitEvents([&] { return main.isMaximized() && main.width() >= main.screen()->availableGeometry().width() - 20; }, 5000);
  TOrgPage& page = *main.ts_userinfor;
  page.vst->expandAll();
  const QModelIndex dept = page.vstModel->index(0, 0, page.vstModel->index(0, 0));
  if (dept.isValid()) {
    page.vst->setCurrentIndex(dept);
    // Making the node current does not count as a click, so the click handler that loads the
    // department's users is called by hand.
    page.vstClick(dept);
    WaitEvents([&] { return page.lv_empModel->rowCount() > 0; });
    page.lv_emp->selectionModel()->setCurrentIndex(page.lv_empModel->index(0, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The user's details arrive after the row is chosen; the button is pressed only when the
    // department list is filled or the wait has run out.
    WaitEvents([&] { return page.ts_user->tv_dept2->count() > 0; });
    page.ts_user->btn_more->click();
  }
  shots &= Save(main, out + "/main.png");
  // The results are joined with &=, which does not cut short as && does: a failed step leaves the
  // later ones to run and shows in the exit code.
  shots &= MoveAndAddShots(main, runner, out);
  shots &= ShootBoxes(main, runner, out);
  shots &= ShootPickers(main, runner, out);
  shots &= ViewShots(main, runner, prompts, out);
  shots &= ShotWebIntegration(main, runner, out);
  shots &= ShotNewPage(main, prompts, out);
  shots &= ShotManagerPs(main, runner, out);
  shots &= ShotMsgRecord(main, out);
  shots &= ShotBroadcast(main, out);
  shots &= SaveMessageBox(out + "/messagebox-about.png", [&] { main.menu_about->trigger(); });
  // The box is closed with its escape button, which declines the exit, so the main window is still
  // there for the close below.
  shots &= SaveMessageBox(out + "/messagebox-exit.png", [&] { main.close(); });  // cancelled
  // The test prompter is back in place by now and answers the exit question with yes, so this time
  // the window closes.
  prompts.ConfirmAnswer = true;
  main.close();
  // The runner and the prompter are locals of main, so the global pointers to them are cleared
  // before they go.
  SetConsoleDialogRunner(nullptr);
  SetConsolePrompter(nullptr);
  return shots ? 0 : 1;
}
