/*
 * Turns node image numbers into icons and has item views paint them. NodeIcon builds an icon on
 * first use and keeps it in a shared map; the setters put it on single items, while the delegate
 * looks it up at paint time from the model's NodeImageRole.
 */
#include "console/ui/pages/NodeIcons.h"

#include <QAbstractItemView>
#include <QIcon>
#include <QListWidgetItem>
#include <QTreeWidgetItem>
#include <map>

namespace corlane {

namespace {
QString File(const char* Name) { return QStringLiteral(":/orv/nodes/") + QLatin1String(Name) + QStringLiteral(".svg"); }

// A number outside the listed cases falls through to an empty icon, which NodeIcon then caches
// like the others.
QIcon Make(TNodeImage Image) {
  switch (Image) {
    case niDeptClosed: {
      QIcon icon(File("dept-closed"));
      // The "on" state gets the open folder, both for normal and for selected rows; otherwise an
      // expanded, selected row could be drawn with the closed one.
      icon.addFile(File("dept-open"), {}, QIcon::Normal, QIcon::On);
      icon.addFile(File("dept-open"), {}, QIcon::Selected, QIcon::On);
      return icon;
    }
    case niDeptOpen:
      return QIcon(File("dept-open"));
    case niUser:
      return QIcon(File("user"));
    case niViewLabel:
      return QIcon(File("label"));
    case niViewUser:
      return QIcon(File("view-user"));
    case niLoading:
      return QIcon(File("loading"));
    case niCompany:
      return QIcon(File("company"));
    case niView:
      return QIcon(File("view"));
    case niRole:
      return QIcon(File("role"));
    case niAllRoles:
      return QIcon(File("roles"));
    case niRight:
      return QIcon(File("right"));
    case niAllRights:
      return QIcon(File("rights"));
    case niMessage:
      return QIcon(File("message"));
  }
  return {};
}
}  // namespace

QIcon NodeIcon(TNodeImage Image) {
  // Never freed: a static's destructor would run after the application that painted them.
  static auto* icons = new std::map<int32_t, QIcon>();
  auto it = icons->find(Image);
  if (it == icons->end()) it = icons->emplace(Image, Make(Image)).first;
  return it->second;
}

void SetNodeImage(QTreeWidgetItem* Item, TNodeImage Image) {
  if (Item) Item->setIcon(0, NodeIcon(Image));
}

void SetNodeImage(QListWidgetItem* Item, TNodeImage Image) {
  if (Item) Item->setIcon(NodeIcon(Image));
}

void TNodeImageDelegate::initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const {
  // The base call fills in state, icon and features from the model, so it has to run before they
  // are adjusted.
  QStyledItemDelegate::initStyleOption(Option, Index);
  // A leaf shows closed even when its view counts it expanded.
  if ((Option->state & QStyle::State_Open) && !Index.model()->hasChildren(Index)) Option->state &= ~QStyle::State_Open;
  const QVariant image = Index.data(NodeImageRole);
  int shown = image.isValid() ? image.toInt() : -1;
  // The model's image number wins, then the item's own icon, then the default. With FDefault at -1
  // the row stays as the base call left it.
  if (shown < 0 && Index.column() == 0 && !(Option->features & QStyleOptionViewItem::HasDecoration)) shown = FDefault;
  if (shown < 0) return;
  Option->icon = NodeIcon(static_cast<TNodeImage>(shown));
  Option->features |= QStyleOptionViewItem::HasDecoration;
}

// A view does not own its delegate, so the view is passed as parent and frees it.
void ShowNodeImages(QAbstractItemView* View, int Default) { View->setItemDelegate(new TNodeImageDelegate(View, Default)); }

}  // namespace corlane
