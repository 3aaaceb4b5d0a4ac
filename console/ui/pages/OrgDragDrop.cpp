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
#include "console/ui/core/OrgLoad.h"
#include "console/ui/core/OrgTreeModel.h"
#include "console/ui/core/Prompter.h"
#include "console/ui/core/RequestQueue.h"
#include "console/ui/pages/BoxDialog.h"
#include "console/ui/pages/DialogRunner.h"
#include "console/ui/pages/OrgPage.h"
#include "console/ui/pages/PageKit.h"

namespace corlane {

namespace {
constexpr const char* kSys = "系统提示";
constexpr const char* kMove = "移动部门";

/// The single-quote form with inner quotes doubled.

std::string NodeKey(const TDepartment& D) { return D.tag == 1 ? std::to_string(D.eid) : DeptKey(D); }

std::vector<std::string> Split(const std::string& List) {
  std::vector<std::string> out;
  size_t from = 0;
  while (!List.empty() && from <= List.size()) {
    const size_t comma = List.find(',', from);
    std::string item = List.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    if (!item.empty()) out.push_back(std::move(item));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return out;
}

QAction* MenuItem(QMenu* Menu, const char* Caption, const char* Name, int Kind) {
  QAction* a = Menu->addAction(QString::fromUtf8(Caption));
  a->setObjectName(Name);
  a->setData(Kind);
  return a;
}
}  // namespace

TOrgDragDrop::TOrgDragDrop(TOrgModel& Model, TOrgPage* Page, TRequestQueue* Task, TStateDispatcher& Dispatcher,
                           QWidget* MenuParent)
    : QObject(MenuParent), PopupMenu(new QMenu(MenuParent)), FModel(Model), FPage(Page), FTask(Task) {
  PopupMenu->setObjectName("PopupMenu");
  N4 = MenuItem(PopupMenu, "作为选中部门的子级节点", "N4", mkLastChild);
  N5 = MenuItem(PopupMenu, "移动到选中部门的前面", "N5", mkBefore);
  N6 = MenuItem(PopupMenu, "移动到选中部门的后面", "N6", mkAfter);
  for (QAction* a : {N4, N5, N6}) connect(a, &QAction::triggered, this, [this, a] { PopupMenuClick(a); });
  Dispatcher.Register(msDeptChild, [this](TIMPacket* p, TIMPacket* r) { OnDeptChild(p, r); });
  Dispatcher.Register(msDeptPlace, [this](TIMPacket* p, TIMPacket* r) { OnDeptPlace(p, r); });
  Dispatcher.Register(msDeptSort, [this](TIMPacket* p, TIMPacket* r) { OnDeptSort(p, r); });
  Dispatcher.Register(msUserCut, [this](TIMPacket* p, TIMPacket* r) { OnUserCut(p, r); });
  Dispatcher.Register(msUserCopy, [this](TIMPacket* p, TIMPacket* r) { OnUserCopy(p, r); });

  QTreeView* vst = FPage->vst;
  vst->setDragDropMode(QAbstractItemView::DragDrop);
  vst->setDefaultDropAction(Qt::CopyAction);
  vst->viewport()->installEventFilter(this);
  connect(vst, &QTreeView::pressed, this, [this](const QModelIndex& i) { vstMouseDown(i); });
}

void TOrgDragDrop::vstMouseDown(const QModelIndex& Node) {
  const TDepartment* d = FPage->vstModel->Record(Node);
  TreeClickedNode = d ? d->Ref() : 0;
}

bool TOrgDragDrop::vstDragOver(TSource Source, const QModelIndex& Node) {
  const TDepartment* drop = FPage->vstModel->Record(Node);
  TreeDropNode = drop ? drop->Ref() : 0;
  if (!drop || Source == TSource::None) return false;
  if (Source == TSource::UserList) return true;
  const TDepartment* dragged = RecordByRef<TDepartment>(TreeClickedNode);
  // Departments move only inside their company.
  return dragged && dragged != drop && dragged->tag == 2 && dragged->eid == drop->eid;
}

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

void TOrgDragDrop::PrepareMenu(const TDepartment& Dragged, const TDepartment& Drop) {
  const bool dept = Drop.tag == 2;
  N4->setEnabled(!(dept && ParentRecord(Dragged) == &Drop));
  N5->setEnabled(dept);
  N6->setEnabled(dept);
}

std::vector<TDepartment*> TOrgDragDrop::Children(const TDepartment* Parent) const {
  if (!Parent) return {};
  if (Parent->tag == 2) return Parent->obj;
  std::vector<TDepartment*> out;
  for (TDepartment* d : FModel.DepartmentTree)
    if (d->eid == Parent->eid) out.push_back(d);
  return out;
}

TDepartment* TOrgDragDrop::ParentRecord(const TDepartment& D) const {
  if (D.tag != 2) return nullptr;
  if (TDepartment* p = D.superbm.empty() ? nullptr : FModel.Department(D.eid, D.superbm)) return p;
  return FModel.Company(D.eid);
}

bool TOrgDragDrop::NameFree(const TDepartment& Moved, const TDepartment& NewParent) const {
  for (const TDepartment* c : Children(&NewParent)) {
    if (c == &Moved || c->name != Moved.name) continue;
    ConsolePrompter().Information(kSys, "移动部门失败！\n\r\n\r您要将 " + Quoted(Moved.name) + " 部门移动到 " +
                                            Quoted(NewParent.name) + "\n\r" + "\n\r" +
                                            "下面，相同的部门名称:" + Quoted(Moved.name) + " 已经存在！");
    return false;
  }
  return true;
}

void TOrgDragDrop::PopupMenuClick(QAction* Item) {
  PopupMenu->hide();
  TDepartment* m = RecordByRef<TDepartment>(TreeClickedNode);
  TDepartment* d = RecordByRef<TDepartment>(TreeDropNode);
  if (!Item || !m || !d || m == d || m->tag != 2 || m->eid != d->eid) return;
  const int32_t kind = Item->data().toInt();
  if (kind != mkLastChild && d->tag != 2) return;
  TDepartment* newParent = kind == mkLastChild ? d : ParentRecord(*d);
  if (!newParent) return;
  if (kind == mkLastChild && ParentRecord(*m) == d && d->tag == 2) return;
  const std::vector<TDepartment*> siblings = Children(newParent);
  const auto next = [&](const TDepartment* Of) {
    auto it = std::find(siblings.begin(), siblings.end(), Of);
    return it != siblings.end() && it + 1 != siblings.end() ? *(it + 1) : nullptr;
  };
  if (kind == mkBefore && next(m) == d) return;
  if (kind == mkAfter && next(d) == m) return;
  if (!NameFree(*m, *newParent)) return;
  const std::string text = "您确定要执行下面的拖动操作吗？\n\r\n\r您将要将部门：" + m->name + "(以及它的子部门和子用户)" +
                           "\n\r\n\r" + "拖动到部门：" + d->name + " " + "\n\r\n\r" + "执行的操作：" + Item->text().toStdString();
  if (!ConsolePrompter().Confirm(kMove, text)) return;
  FTask->Send("DepartmentEdit",
              {{"dept", m->bm}, {"name", m->name}, {"superdept", kind == mkLastChild ? d->bm : d->superbm}, {"eid", m->eid}},
              kind == mkLastChild ? msDeptChild : msDeptPlace,
              {{"aorgdata", m->Ref()}, {"aData", d->Ref()}, {"itag", kind}, {"skey", ParentKey(*m)}});
  QTreeView* vst = FPage->vst;
  vst->expand(FPage->vstModel->GetNodeByKey(NodeKey(*d)));
  vst->setCurrentIndex(FPage->vstModel->GetNodeByKey(NodeKey(*m)));
}

void TOrgDragDrop::Reselect(const TDepartment& Moved) {
  std::vector<std::string> ids;
  for (const TDepartment* c : Children(ParentRecord(Moved))) ids.push_back(c->bm);
  for (size_t i = 0; i < ids.size(); ++i)
    if (TDepartment* c = FModel.Department(Moved.eid, ids[i])) c->sortnumber = static_cast<int32_t>(i + 1);
  FPage->RebuildTree(DeptKey(Moved));
}

namespace {
/// The moved department and its target named by a move's Request-Session, once the answer said
/// "成功" (else Failure is shown); nils when either record is gone or the move failed.
std::pair<TDepartment*, TDepartment*> MovedPair(TIMPacket* Packet, const TJson& Session, const std::string& Failure) {
  TDepartment* m = RecordByRef<TDepartment>(JsonInt(Session, "aorgdata"));
  TDepartment* d = RecordByRef<TDepartment>(JsonInt(Session, "aData"));
  if (!m || !d) return {};
  if (JsonText(Packet->Heads(), "result") != "成功") {
    ConsolePrompter().Information(kMove, Failure);
    return {};
  }
  return {m, d};
}
}  // namespace

void TOrgDragDrop::OnDeptChild(TIMPacket* Packet, TIMPacket* Request) {
  const TJson& s = Request->Heads()["Request-Session"];
  auto [m, d] = MovedPair(Packet, s, "移动部门失败！");
  if (!m) return;
  if (!TCommonObj::MoveNodeToDest(FModel, d, m, mkLastChild, JsonText(s, "skey"))) return;
  m->superbm = d->bm;
  // The server keeps the old sort number: the new order is stored too (its answer unused).
  std::string list;
  for (const TDepartment* c : Children(d)) list += (list.empty() ? "" : ",") + c->bm;
  FTask->Send("DepartmentSort", {{"eid", d->eid}, {"superdept", d->bm}, {"deptlist", list}, {"tag", 0}}, msUnobserved);
  Reselect(*m);
}

void TOrgDragDrop::OnDeptPlace(TIMPacket* Packet, TIMPacket* Request) {
  const TJson& s = Request->Heads()["Request-Session"];
  auto [m, d] = MovedPair(Packet, s, "移动部门失败！");
  if (!m) return;
  const int32_t kind = JsonInt(s, "itag");
  std::string list;
  auto add = [&](const TDepartment* c) { list += (list.empty() ? "" : ",") + c->bm; };
  for (const TDepartment* c : Children(ParentRecord(*d))) {
    if (c == m) continue;
    if (c != d) {
      add(c);
    } else if (kind == mkBefore) {
      add(m);
      add(d);
    } else {
      add(d);
      add(m);
    }
  }
  TJson next = TJson::object();
  for (const char* k : {"aorgdata", "aData", "itag", "skey"}) next[k] = s[k];
  FTask->Send("DepartmentSort", {{"eid", d->eid}, {"superdept", d->superbm}, {"deptlist", list}, {"tag", 0}}, msDeptSort, next);
}

void TOrgDragDrop::OnDeptSort(TIMPacket* Packet, TIMPacket* Request) {
  const TJson& s = Request->Heads()["Request-Session"];
  auto [m, d] = MovedPair(Packet, s, "移动部门排序失败！");
  if (!m) return;
  if (!TCommonObj::MoveNodeToDest(FModel, d, m, JsonInt(s, "itag"), JsonText(s, "skey"))) return;
  m->superbm = d->superbm;
  Reselect(*m);
}

// ---- users ----

void TOrgDragDrop::UserDrop(TDepartment& Target) {
  QTreeView* lv = FPage->lv_emp;
  TEmpListModel* rows = FPage->lv_empModel;
  const TEmployee* shown = rows->Employee(0);
  if (Target.tag != 2 || !lv->selectionModel()->hasSelection() || !shown) return;
  if (shown->companyid == Target.eid && shown->deptid == Target.bm) return;
  std::vector<int> order;
  for (const QModelIndex& i : lv->selectionModel()->selectedRows()) order.push_back(i.row());
  std::sort(order.begin(), order.end());
  std::string ids, names;
  const TEmployee* first = nullptr;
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
  const int32_t target = Target.Ref();
  {
    Tfrmbox box(FModel, FPage);
    box.ShowEmpMove(Target.name, names);
    ConsoleDialogRunner().Run(box);
  }
  TDepartment* d = RecordByRef<TDepartment>(target);
  if (!d || (UserMoveMode != 1 && UserMoveMode != 2)) {
    UserMoveMode = 0;
    return;
  }
  const bool cut = UserMoveMode == 1;
  // A copy files the membership under the target's company.
  FTask->Send("EmpInDepts",
              {{"eid", std::to_string(cut ? eid : d->eid)},
               {"userid", ids},
               {"dept", cut ? dept : d->bm},
               {"sort", 0},
               {"tag", cut ? "3" : "1"},
               {"newdept", cut ? d->bm : std::string()},
               {"neweid", d->eid}},
              cut ? msUserCut : msUserCopy, {{"aDataDept", d->Ref()}, {"userlist", ids}, {"eid", eid}, {"dept", dept}});
}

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

void TOrgDragDrop::OnUserCut(TIMPacket* Packet, TIMPacket* Request) {
  const TJson& s = Request->Heads()["Request-Session"];
  TDepartment* d = RecordByRef<TDepartment>(JsonInt(s, "aDataDept"));
  const int32_t eid = JsonInt(s, "eid");
  const std::string dept = JsonText(s, "dept");
  if (d && JsonText(Packet->Heads(), "result") == "成功") {
    for (const std::string& id : Split(JsonText(s, "userlist"))) {
      const int32_t user = std::atoi(id.c_str());
      TEmployee* e = FModel.Employee(eid, dept, user);
      if (!e) continue;
      if (d->eid != eid) AddCompanyUser(FModel, d->eid, {user, e->username, e->realname});
      FModel.MoveEmployee(e, d->eid, d->bm);  // already there: one record
    }
  }
  ShowTarget(d);
}

void TOrgDragDrop::OnUserCopy(TIMPacket* Packet, TIMPacket* Request) {
  const TJson& s = Request->Heads()["Request-Session"];
  TDepartment* d = RecordByRef<TDepartment>(JsonInt(s, "aDataDept"));
  const int32_t eid = JsonInt(s, "eid");
  const std::string dept = JsonText(s, "dept");
  const bool ok = JsonText(Packet->Heads(), "result") == "成功";
  if (d)
    for (const std::string& id : Split(JsonText(s, "userlist"))) {
      if (!ok) {
        ConsolePrompter().Information(kSys, "部门:" + d->name + " 已经此用户存在！");
        continue;
      }
      const int32_t user = std::atoi(id.c_str());
      TEmployee* from = FModel.Employee(eid, dept, user);
      TEmployee* copy = from ? FModel.CopyEmployee(*from, d->eid, d->bm) : nullptr;
      if (!copy) continue;
      if (d->eid != eid) AddCompanyUser(FModel, d->eid, {user, copy->username, copy->realname});
    }
  ShowTarget(d);
}

bool TOrgDragDrop::eventFilter(QObject* Watched, QEvent* Event) {
  const QEvent::Type type = Event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return QObject::eventFilter(Watched, Event);
  auto* drop = static_cast<QDropEvent*>(Event);
  // What the drag carries decides; a drag from another widget of this program is no drop.
  const QMimeData* data = drop->mimeData();
  const QObject* from = drop->source();
  TSource source = TSource::None;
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
      if (vstDragOver(source, node)) vstDragDrop(source);
    });
    return true;
  }
  if (type == QEvent::DragEnter) {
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
