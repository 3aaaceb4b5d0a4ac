/*
 * Keeps one widget per name and shows one at a time inside the load page. FPages owns the widgets
 * although the load page is their Qt parent, so the destructor has to undo the parenting.
 */
#include "console/ui/pages/PageHost.h"

#include <QLayout>
#include <QTabWidget>
#include <QVBoxLayout>

namespace corlane {

TPageHost::TPageHost(QTabWidget* Main, QWidget* LoadPage) : FMain(Main), FLoadPage(LoadPage) {
  if (!FLoadPage->layout()) new QVBoxLayout(FLoadPage);
  FLoadPage->layout()->setContentsMargins(0, 0, 0, 0);
}

TPageHost::~TPageHost() {
  // Pages are parented into the load page; take them back before the window goes.
  for (auto& [name, page] : FPages)
    if (page) page->setParent(nullptr);
}

QWidget* TPageHost::Find(const std::string& Name) const {
  auto it = FPages.find(Name);
  return it == FPages.end() ? nullptr : it->second.get();
}

QWidget* TPageHost::Host(const std::string& Name, const std::function<QWidget*()>& Create) {
  QWidget* page = Find(Name);
  if (!page) {
    page = Create();
    FPages[Name].reset(page);
  }
  // The pages share one layout, so the others are hidden first.
  for (auto& [n, p] : FPages)
    if (p.get() != page) p->hide();
  if (page->parentWidget() != FLoadPage) {
    page->setParent(FLoadPage);
    FLoadPage->layout()->addWidget(page);
  }
  FMain->setCurrentWidget(FLoadPage);
  // Needed after setParent, which hides the widget.
  page->show();
  return page;
}

}  // namespace corlane
