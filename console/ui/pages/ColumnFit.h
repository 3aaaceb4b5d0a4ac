#pragma once
// TColumnFit: a list's columns share its width in fixed proportions (the widths a form was laid
// out with), so every column stays in sight whatever the window's size; it follows each resize
// of the list. Main thread.
#include <QObject>
#include <vector>

class QTreeView;

namespace corlane {

class TColumnFit : public QObject {
  Q_OBJECT

 public:
  /// Fits View's columns to Widths (one per column, in proportion); owned by View.
  static TColumnFit* Install(QTreeView* View, std::vector<int> Widths);
  /// Shares the view's present width out again.
  void Fit();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  TColumnFit(QTreeView* View, std::vector<int> Widths);

  QTreeView* FView;
  QObject* FViewport;  // the view's viewport, watched for its resizes
  std::vector<int> FWidths;
};

}  // namespace corlane
