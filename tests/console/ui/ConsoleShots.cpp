// console_shots FOLDER PORT COMPANY USER PASSWORD OUTDIR: drives Corlane's forms against a
// running `server manager` and saves what they look like as PNG files: the login form
// (login-short.png, login-tall.png with the network settings) and the main window with a
// department's users and one user shown (main.png), the add-employee form (emp-add.png), the
// drop menu of a department dragged onto another (drop-menu.png) and the move dialog of user
// rows dropped on a department (user-move.png). tools/console-screenshots.sh runs it.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <cstdio>
#include <string>

#include "ConsoleUiFixture.h"
#include "console/net/NetWorkStartup.h"
#include "console/ui/core/ConsoleFolder.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/ConsoleKeys.h"
#include "console/ui/core/EmpListModel.h"
#include "console/ui/core/OrgTreeModel.h"
#include "console/ui/pages/BoxDialog.h"
#include "console/ui/pages/EmpAddForm.h"
#include "console/ui/pages/GlobalIdModule.h"
#include "console/ui/pages/LoginForm.h"
#include "console/ui/pages/MainWindow.h"
#include "console/ui/pages/OrgDragDrop.h"
#include "console/ui/pages/OrgPage.h"
#include "console/ui/pages/UserInfoPage.h"

namespace {
// Grabs one widget as it is drawn and writes it to File. The wait condition is never true, so the
// event loop runs for the full 400 ms before the grab. The result goes back to the caller, which
// folds it into the exit code.
bool Save(QWidget& W, const QString& File) {
  W.raise();
  WaitEvents([] { return false; }, 400);  // painted
  const bool ok = W.grab().save(File);
  std::printf("%s: %s\n", ok ? "saved" : "not saved", File.toStdString().c_str());
  return ok;
}

/// The whole screen (a pop-up menu is a window of its own).
bool SaveScreen(const QString& File) {
  WaitEvents([] { return false; }, 400);
  const bool ok = QApplication::primaryScreen()->grabWindow(0).save(File);
  std::printf("%s: %s\n", ok ? "saved" : "not saved", File.toStdString().c_str());
  return ok;
}

/// The add form, the drop menu and the user-move dialog, from the first company's first two
/// departments.
bool MoveAndAddShots(TfrmMain& Main, TTestRunner& Runner, const QString& Out) {
  // Expects a logged-in main window whose organisation tree is loaded and whose user list already
  // holds rows, which main() sees to first.
  TOrgPage& page = *Main.ts_userinfor;
  const QModelIndex company = page.vstModel->index(0, 0);
  const QModelIndex first = page.vstModel->index(0, 0, company), second = page.vstModel->index(1, 0, company);
  const TDepartment* dept = page.vstModel->Record(first);
  // With fewer than two departments there is nothing to drag onto, so the run ends with exit code
  // 1 although main.png is already saved.
  if (!dept || !second.isValid()) return false;
  bool ok = true;
  TfrmEmpAdd* form = Main.OpenEmpAdd(dept->eid, dept->bm);
  form->edt_username->setText("dave");
  form->edt_realname->setText(QString::fromUtf8("戴维"));
  form->edt_mobile->setText("13800000000");
  // The &= does not short-circuit: after a failed save the later pictures are still taken, and ok
  // stays false. The form is filled but closed without being submitted.
  ok &= Save(*form, Out + "/emp-add.png");
  form->close();

  TOrgDragDrop& dd = *Main.DragDrop;
  // The drag is played by calling the handlers in the order a mouse would cause them: press on the
  // second department, move over the first, drop.
  dd.vstMouseDown(second);
  dd.vstDragOver(TOrgDragDrop::TSource::Tree, first);
  dd.vstDragDrop(TOrgDragDrop::TSource::Tree);
  WaitEvents([&] { return dd.PopupMenu->isVisible(); }, 5000);
  // Highlights the entry without triggering it; the menu is then hidden, so the department is not
  // moved.
  dd.PopupMenu->setActiveAction(dd.N5);
  ok &= SaveScreen(Out + "/drop-menu.png");
  dd.PopupMenu->hide();

  // The list shows users of the first department, so dropping the row on the second is a real
  // change of department.
  page.lv_emp->selectionModel()->select(page.lv_empModel->index(0, 0),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  Runner.Script = [&](QDialog& d) { ok &= Save(d, Out + "/user-move.png"); };
  dd.vstDragOver(TOrgDragDrop::TSource::UserList, second);
  dd.vstDragDrop(TOrgDragDrop::TSource::UserList);
  // The script holds references to ok and Out, which end with this function, so it must not
  // outlive the call.
  Runner.Script = nullptr;
  return ok;
}
}  // namespace

// Exit codes: 2 for a wrong argument count, 1 for missing keys, a failed login or a picture not
// saved, 0 otherwise.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 7) {
    std::fprintf(stderr, "usage: console_shots FOLDER PORT COMPANY USER PASSWORD OUTDIR\n");
    return 2;
  }
  const std::string folder = argv[1], company = argv[3], user = argv[4], password = argv[5];
  const int port = std::stoi(argv[2]);
  const QString out = QString::fromLocal8Bit(argv[6]);
  QDir().mkpath(out);
  // Must come before ConsoleFolder() is asked for the keys file below.
  SetConsoleFolder(folder);
  std::string error;
  auto keys = TConsoleKeys::Load(ConsoleFolder().KeysIni(), error);
  if (!keys) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  SetConsoleKeys(*keys);
  TTestPrompter prompts;
  SetConsolePrompter(&prompts);
  TTestRunner runner;
  SetConsoleDialogRunner(&runner);
  TConsoleNetRuntime runtime;
  TDataModule_GetID getID;
  TfrmMain main(&getID);
  bool shots = true;
  // Runs on the dialog that main.Start() opens. The cast is unchecked, so no other kind of dialog
  // may run until MoveAndAddShots replaces the script.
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
    // Keeps events running so the login's answer can arrive, for at most 60 seconds.
    WaitEvents([&] { return !form.isVisible(); }, 60000);
  };
  if (!main.Start()) {
    std::fprintf(stderr, "the login did not complete\n");
    for (const auto& m : prompts.Messages) std::fprintf(stderr, "  %s: %s\n", m.Title.c_str(), m.Text.c_str());
    return 1;
  }
  main.setGeometry(QApplication::primaryScreen()->availableGeometry());
  TOrgPage& page = *main.ts_userinfor;
  page.vst->expandAll();
  // The inner index is the first company, the outer one its first department.
  const QModelIndex dept = page.vstModel->index(0, 0, page.vstModel->index(0, 0));
  if (dept.isValid()) {
    page.vst->setCurrentIndex(dept);
    // Setting the current index emits no click, so the handler is called directly to load the
    // users.
    page.vstClick(dept);
    WaitEvents([&] { return page.lv_empModel->rowCount() > 0; });
    page.lv_emp->selectionModel()->setCurrentIndex(page.lv_empModel->index(0, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    WaitEvents([&] { return page.ts_user->tv_dept2->count() > 0; });
    page.ts_user->btn_more->click();
  }
  shots &= Save(main, out + "/main.png");
  shots &= MoveAndAddShots(main, runner, out);
  prompts.ConfirmAnswer = true;
  main.close();
  // Both pointers refer to locals of main() and are cleared before those are destroyed.
  SetConsoleDialogRunner(nullptr);
  SetConsolePrompter(nullptr);
  return shots ? 0 : 1;
}
