#pragma once
// TViewDropTree: a tree of the view editor that takes nodes dragged from itself or from the
// organisation tree and hands each drop (the dragged node, where it came from, the node under
// the mouse) to its owner instead of moving items itself. Main thread.
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QTreeWidget>
#include <functional>

namespace corlane {

class TViewDropTree : public QTreeWidget {
 public:
  /// (the dragged node, the tree it came from, the node under the mouse).
  using TDrop = std::function<void(QTreeWidgetItem* Source, QTreeWidget* From, QTreeWidgetItem* Target)>;
  /// Whether a node may take a drop.
  using TAccept = std::function<bool(QTreeWidgetItem* Target)>;

  explicit TViewDropTree(QWidget* AParent = nullptr) : QTreeWidget(AParent) {
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
  }
  TDrop OnDrop;
  TAccept OnAccept;
  /// Whether a drop on empty space counts (with a nil target).
  bool AcceptEmpty = false;

 protected:
  void dragEnterEvent(QDragEnterEvent* Event) override {
    if (qobject_cast<QTreeWidget*>(Event->source()))
      Event->acceptProposedAction();
    else
      Event->ignore();
  }
  void dragMoveEvent(QDragMoveEvent* Event) override {
    QTreeWidgetItem* target = itemAt(Event->position().toPoint());
    if ((target || AcceptEmpty) && qobject_cast<QTreeWidget*>(Event->source()) && (!OnAccept || OnAccept(target)))
      Event->acceptProposedAction();
    else
      Event->ignore();
  }
  void dropEvent(QDropEvent* Event) override {
    auto* from = qobject_cast<QTreeWidget*>(Event->source());
    QTreeWidgetItem* target = itemAt(Event->position().toPoint());
    Event->setDropAction(Qt::IgnoreAction);
    Event->accept();
    if (from && (target || AcceptEmpty) && OnDrop) OnDrop(from->currentItem(), from, target);
  }
};

}  // namespace corlane
