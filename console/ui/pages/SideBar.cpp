/*
 * Builds a column of header buttons in which opening one item hides the frames of the others.
 * AddItem records an item and its header; Open creates the item's frame on first use and
 * afterwards only shows or hides it. FItems and FHeaders run in parallel, so one index serves
 * both.
 */
#include "console/ui/pages/SideBar.h"

#include <QAction>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace corlane {

TSideBar::TSideBar(QWidget* AParent) : QWidget(AParent), FLayout(new QVBoxLayout(this)) {
  setObjectName("sFrameLookBar1");
  FLayout->setContentsMargins(4, 4, 4, 4);
  FLayout->addStretch();
  setMinimumWidth(150);
}

void TSideBar::AddItem(const char* Caption, std::vector<QAction*> Actions, QAction* Click) {
  const int index = static_cast<int>(FItems.size());
  auto* header = new QPushButton(QString::fromUtf8(Caption), this);
  header->setMinimumHeight(42);
  // The last layout entry is the stretch that pushes the headers up. With two headers the count is
  // 3, and the new one goes in at 2, just before it.
  FLayout->insertWidget(FLayout->count() - 1, header);
  FHeaders.push_back(header);
  FItems.push_back({std::move(Actions), nullptr});
  // Captures the index and not a reference to the item, because FItems may reallocate as it grows.
  connect(header, &QPushButton::clicked, this, [this, index, Click] {
    if (Click) {
      Click->trigger();
      return;
    }
    Open(index);
  });
}

void TSideBar::Open(int Index) {
  if (Index < 0 || Index >= static_cast<int>(FItems.size())) return;
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].Frame) FItems[i].Frame->setVisible(static_cast<int>(i) == Index);
  TItem& item = FItems[static_cast<size_t>(Index)];
  // An existing frame was already shown by the loop above.
  if (item.Frame || item.Actions.empty()) return;
  item.Frame = new QWidget(this);
  auto* l = new QVBoxLayout(item.Frame);
  l->setContentsMargins(8, 0, 0, 0);
  for (QAction* a : item.Actions) {
    auto* b = new QToolButton(item.Frame);
    b->setDefaultAction(a);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    l->addWidget(b);
  }
  // Looked up anew each time, as frames opened earlier shift the layout positions.
  const int at = FLayout->indexOf(FHeaders[static_cast<size_t>(Index)]);
  FLayout->insertWidget(at + 1, item.Frame);
}

}  // namespace corlane
