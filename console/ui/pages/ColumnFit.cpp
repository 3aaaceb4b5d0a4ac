#include "console/ui/pages/ColumnFit.h"

#include <QEvent>
#include <QHeaderView>
#include <QTreeView>
#include <numeric>

namespace corlane {

TColumnFit::TColumnFit(QTreeView* View, std::vector<int> Widths) : QObject(View), FView(View), FWidths(std::move(Widths)) {}

TColumnFit* TColumnFit::Install(QTreeView* View, std::vector<int> Widths) {
  auto* fit = new TColumnFit(View, std::move(Widths));
  View->viewport()->installEventFilter(fit);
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
  if (Watched == FView->viewport() && Event->type() == QEvent::Resize) Fit();
  return QObject::eventFilter(Watched, Event);
}

}  // namespace corlane
