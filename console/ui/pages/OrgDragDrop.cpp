/*
 * Handles drags onto the department tree: a department dropped there opens a menu of move kinds,
 * and employees dropped there open a move dialog. The event filter works out what is dragged,
 * vstDragOver decides whether the target fits and records it, and after the drop vstDragDrop
 * branches to one of the two. Pressed and target nodes are kept as Ref numbers and looked up again
 * at each step, because menus and dialogs let other events run in between. The move core sends the
 * change and calls back to refresh the tree.
 */
#include "console/ui/pages/OrgDragDrop.h"

#include <QAction>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <utility>

#include "console/ui/core/CommonObj.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/EmpListModel.h"
#include "console/ui/core/OrgModel.h"
#include "console/ui/core/OrgMoveCore.h"
#include "console/ui/core/OrgTreeModel.h"
#include "console/ui/core/Prompter.h"
#include "console/ui/pages/BoxDialog.h"
#include "console/ui/pages/DialogRunner.h"
#include "console/ui/pages/OrgPage.h"
#include "console/ui/pages/PageKit.h"

namespace corlane {

namespace {
constexpr const char* kSys = "系统提示";
constexpr const char* kMove = "移动部门";

// Gives the key under which the tree model finds a node: a record with tag 1 goes by its eid, the
// others by DeptKey.
std::string NodeKey(const TDepartment& D) { return D.tag == 1 ? std::to_string(D.eid) : DeptKey(D); }

QAction* MenuItem(QMenu* Menu, const char* Caption, const char* Name, int Kind) {
  QAction* a = Menu->addAction(QString::fromUtf8(Caption));
  a->setObjectName(Name);
  a->setData(Kind);
  return a;
}
}  // namespace

TOrgDragDrop::TOrgDragDrop(TOrgModel& Model, TOrgPage* Page, TRequestQueue* Task, TStateDispatcher& Dispatcher,
                           QWidget* MenuParent)
    : QObject(MenuParent), PopupMenu(new QMenu(MenuParent)), FModel(Model), FPage(Page), FCore(nullptr) {
  PopupMenu->setObjectName("PopupMenu");
  N4 = MenuItem(PopupMenu, "作为选中部门的子级节点", "N4", mkLastChild);
  N5 = MenuItem(PopupMenu, "移动到选中部门的前面", "N5", mkBefore);
  N6 = MenuItem(PopupMenu, "移动到选中部门的后面", "N6", mkAfter);
  for (QAction* a : {N4, N5, N6}) connect(a, &QAction::triggered, this, [this, a] { PopupMenuClick(a); });
  FCore = new TOrgMoveCore(
      this, Model, Task, Dispatcher,
      {[this](TDepartment& Moved) { FPage->RebuildTree(DeptKey(Moved)); }, [this](TDepartment* Target) { ShowTarget(Target); },
       [](const std::string& Title, const std::string& Text) { ConsolePrompter().Information(Title, Text); }});

  QTreeView* vst = FPage->vst;
  vst->setDragDropMode(QAbstractItemView::DragDrop);
  // After a drag that ends as a move, Qt's item views remove the dragged rows themselves. Copy
  // prevents that, leaving changes to the tree to the core and RebuildTree.
  vst->setDefaultDropAction(Qt::CopyAction);
  // Drag events of a scrolling view arrive at its viewport, so the filter has to sit there and not
  // on the view.
  vst->viewport()->installEventFilter(this);
  connect(vst, &QTreeView::pressed, this, [this](const QModelIndex& i) { vstMouseDown(i); });
}

void TOrgDragDrop::vstMouseDown(const QModelIndex& Node) {
  const TDepartment* d = FPage->vstModel->Record(Node);
  TreeClickedNode = d ? d->Ref() : 0;
}

// TreeDropNode is updated even when the answer is no, and vstDragDrop relies on it, so this has to
// run before a drop is carried out. Employees are accepted over any record here; UserDrop checks
// the target further.
bool TOrgDragDrop::vstDragOver(TSource Source, const QModelIndex& Node) {
  const TDepartment* drop = FPage->vstModel->Record(Node);
  TreeDropNode = drop ? drop->Ref() : 0;
  if (!drop || Source == TSource::None) return false;
  if (Source == TSource::UserList) return true;
  const TDepartment* dragged = RecordByRef<TDepartment>(TreeClickedNode);
  // Departments move only inside their company.
  return dragged && dragged != drop && dragged->tag == 2 && dragged->eid == drop->eid;
}

// The menu's items are set for this pair of nodes even when Popup is false; only the showing is
// left out.
void TOrgDragDrop::vstDragDrop(TSource Source, bool Popup) {
  TDepartment* drop = RecordByRef<TDepartment>(TreeDropNode);
  if (!drop) return;
  if (Source == TSource::UserList) {
    UserDrop(*drop);
    return;
  }
  TDepartment* dragged = RecordByRef<TDepartment>(TreeClickedNode);
  if (Source != TSource::Tree || !dragged) return;
  PrepareMenu(*dragged, *drop);
  if (!Popup) return;
  QTreeView* vst = FPage->vst;
  const QModelIndex node = FPage->vstModel->GetNodeByKey(NodeKey(*drop));
  PopupMenu->popup(vst->viewport()->mapToGlobal(vst->visualRect(node).bottomRight()));
}

// Before and after need a department as target. Becoming a child is blocked only where the target
// department is already the parent; on a company node that item stays enabled.
void TOrgDragDrop::PrepareMenu(const TDepartment& Dragged, const TDepartment& Drop) {
  const bool dept = Drop.tag == 2;
  N4->setEnabled(!(dept && MoveParent(FModel, Dragged) == &Drop));
  N5->setEnabled(dept);
  N6->setEnabled(dept);
}

// popup() returned long before this click, so both records are looked up again and may be gone.
// Destination and name are checked before the user is asked to confirm, so a move that would be
// refused never reaches the question.
void TOrgDragDrop::PopupMenuClick(QAction* Item) {
  PopupMenu->hide();
  TDepartment* m = RecordByRef<TDepartment>(TreeClickedNode);
  TDepartment* d = RecordByRef<TDepartment>(TreeDropNode);
  if (!Item || !m || !d) return;
  const int32_t kind = Item->data().toInt();
  TDepartment* newParent = MoveDestination(FModel, *m, *d, kind);
  if (!newParent) return;
  if (const auto refusal = MoveNameRefusal(FModel, *m, *newParent)) {
    ConsolePrompter().Information(kSys, *refusal);
    return;
  }
  const std::string text = "您确定要执行下面的拖动操作吗？\n\r\n\r您将要将部门：" + m->name + "(以及它的子部门和子用户)" +
                           "\n\r\n\r" + "拖动到部门：" + d->name + " " + "\n\r\n\r" + "执行的操作：" + Item->text().toStdString();
  if (!ConsolePrompter().Confirm(kMove, text)) return;
  FCore->MoveDept(*m, *d, kind);
  QTreeView* vst = FPage->vst;
  // Nodes are looked up by key after the move call, since a rebuilt tree would make earlier
  // indexes invalid.
  vst->expand(FPage->vstModel->GetNodeByKey(NodeKey(*d)));
  vst->setCurrentIndex(FPage->vstModel->GetNodeByKey(NodeKey(*m)));
}

// ---- users ----

void TOrgDragDrop::UserDrop(TDepartment& Target) {
  QTreeView* lv = FPage->lv_emp;
  TEmpListModel* rows = FPage->lv_empModel;
  const TEmployee* shown = rows->Employee(0);
  if (Target.tag != 2 || !lv->selectionModel()->hasSelection() || !shown) return;
  // The first row stands for the whole list: if its employee is already in the target department,
  // the drop does nothing.
  if (shown->companyid == Target.eid && shown->deptid == Target.bm) return;
  std::vector<int> order;
  for (const QModelIndex& i : lv->selectionModel()->selectedRows()) order.push_back(i.row());
  std::sort(order.begin(), order.end());
  std::string ids, names;
  const TEmployee* first = nullptr;
  // Runs from the bottom row up: selected rows 4, 1 and 3 give the ids of rows 4, 3, 1. The lowest
  // selected row that has an employee also supplies the source company and department.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const TEmployee* e = rows->Employee(*it);
    if (!e) continue;
    if (!first) first = e;
    ids += (ids.empty() ? "" : ",") + std::to_string(e->userid);
    names += (names.empty() ? "" : ",") + e->realname;
  }
  if (!first || names.empty()) return;
  const int32_t eid = first->companyid;
  const std::string dept = first->deptid;
  // The dialog runs its own event loop, during which records may be replaced. Company and
  // department are therefore copied, and the target is kept as a Ref that is looked up again
  // afterwards.
  const int32_t target = Target.Ref();
  {
    Tfrmbox box(FModel, FPage);
    box.ShowEmpMove(Target.name, names);
    ConsoleDialogRunner().Run(box);
  }
  TDepartment* d = RecordByRef<TDepartment>(target);
  // Modes other than 1 and 2, or a vanished target, end the drop and reset the mode. Otherwise it
  // stays set, which is how ShowTarget knows that a user move is under way.
  if (!d || (UserMoveMode != 1 && UserMoveMode != 2)) {
    UserMoveMode = 0;
    return;
  }
  FCore->MoveUsers(UserMoveMode == 1, ids, eid, dept, *d);
}

// Acts once per user move: the mode is cleared before anything else, so a further call returns at
// once. vstClick is called explicitly because setting the current index is not a click.
void TOrgDragDrop::ShowTarget(TDepartment* Target) {
  if (UserMoveMode == 0) return;
  UserMoveMode = 0;
  if (!Target) return;
  const QModelIndex node = FPage->vstModel->GetNodeByKey(NodeKey(*Target));
  if (!node.isValid()) return;
  FPage->vst->expand(node);
  FPage->vst->setCurrentIndex(node);
  FPage->vstClick(node);
}

bool TOrgDragDrop::eventFilter(QObject* Watched, QEvent* Event) {
  const QEvent::Type type = Event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return QObject::eventFilter(Watched, Event);
  // The cast holds for all three types, as Qt's drag enter and drag move events derive from
  // QDropEvent.
  auto* drop = static_cast<QDropEvent*>(Event);
  // What the drag carries decides; a drag from another widget of this program is no drop.
  const QMimeData* data = drop->mimeData();
  const QObject* from = drop->source();
  TSource source = TSource::None;
  // A department drag must carry the same Ref that the last press stored in TreeClickedNode,
  // because the later steps read the dragged department from there and not from the drag data.
  if (data && data->hasFormat(TOrgTreeModel::DeptMimeType) && (!from || from == FPage->vst) &&
      data->data(TOrgTreeModel::DeptMimeType).toInt() == TreeClickedNode)
    source = TSource::Tree;
  else if (data && data->hasFormat(TEmpListModel::UsersMimeType) && (!from || from == FPage->lv_emp))
    source = TSource::UserList;
  const QModelIndex node = FPage->vst->indexAt(drop->position().toPoint());
  if (type == QEvent::Drop) {
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    // After the drag has ended: the drop opens a menu or a modal dialog.
    QTimer::singleShot(0, this, [this, source, node = QPersistentModelIndex(node)] {
      // The target is tested again because the tree may have changed since the drop. The
      // persistent index follows its row or becomes invalid, and the test sets TreeDropNode anew.
      if (vstDragOver(source, node)) vstDragDrop(source);
    });
    return true;
  }
  if (type == QEvent::DragEnter) {
    // Entering is judged by the source alone; a widget that ignores the enter event gets no move
    // events, and the node under the pointer is judged on those.
    if (source == TSource::None)
      drop->ignore();
    else
      drop->acceptProposedAction();
    return true;
  }
  if (vstDragOver(source, node)) {
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
  } else {
    drop->ignore();
  }
  return true;
}

}  // namespace corlane
