#pragma once
// The node images as icons: small SVG pictures in the console's resources, drawn afresh for
// each size and pixel ratio. A department's icon is the collapsed folder, and the open one
// for an expanded node (item views paint an expanded node's icon in its "on" state).
// Main thread.
#include <QStyledItemDelegate>

#include "console/ui/core/NodeImage.h"

class QAbstractItemView;
class QTreeWidgetItem;
class QListWidgetItem;

namespace corlane {

/// The icon of an image (an empty icon for a number without one).
QIcon NodeIcon(TNodeImage Image);
/// Column 0 of Item shows Image.
void SetNodeImage(QTreeWidgetItem* Item, TNodeImage Image);
void SetNodeImage(QListWidgetItem* Item, TNodeImage Image);

/// Paints the NodeImageRole of a model's items as their icon; an item of column 0 with neither
/// that nor an icon of its own shows the delegate's default image (when it has one). A node
/// without children is never painted open.
class TNodeImageDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit TNodeImageDelegate(QObject* AParent, int Default = -1) : QStyledItemDelegate(AParent), FDefault(Default) {}

 protected:
  void initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const override;

 private:
  int FDefault;
};

/// View shows its model's node images, and Default (a TNodeImage) for the rows of column 0
/// that have none.
void ShowNodeImages(QAbstractItemView* View, int Default = -1);

}  // namespace corlane
