#include "console/ui/pages/ColumnFit.h"

#include <QEvent>
#include <QHeaderView>
#include <QTreeView>
#include <numeric>

namespace corlane {

TColumnFit::TColumnFit(QTreeView* View, std::vector<int> Widths)
    : QObject(View), FView(View), FViewport(View->viewport()), FWidths(std::move(Widths)) {}

TColumnFit* TColumnFit::Install(QTreeView* View, std::vector<int> Widths) {
  auto* fit = new TColumnFit(View, std::move(Widths));
  fit->FViewport->installEventFilter(fit);
  fit->Fit();
  return fit;
}

void TColumnFit::Fit() {
  const int total = std::accumulate(FWidths.begin(), FWidths.end(), 0);
  const int room = FView->viewport()->width();
  if (total <= 0 || room <= 0) return;
  int given = 0;
  for (size_t i = 0; i < FWidths.size(); ++i) {
    // The last column takes what rounding left.
    const int w = i + 1 == FWidths.size() ? room - given : static_cast<int>(int64_t{room} * FWidths[i] / total);
    FView->header()->resizeSection(static_cast<int>(i), w);
    given += w;
  }
}

bool TColumnFit::eventFilter(QObject* Watched, QEvent* Event) {
  // The view is not asked for its viewport here: the viewport also sends events while the view
  // is being destroyed around it.
  if (Event->type() == QEvent::Resize && Watched == FViewport) Fit();
  return QObject::eventFilter(Watched, Event);
}

}  // namespace corlane
