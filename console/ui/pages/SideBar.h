#pragma once
// TSideBar: the main window's side bar: item headers, each opening a frame of buttons bound
// to the window's actions (created on first use); an item without buttons runs its action
// on click ("关闭程序"). Main thread.
#include <QWidget>
#include <string>
#include <vector>

class QAction;
class QPushButton;
class QVBoxLayout;

namespace corlane {

class TSideBar : public QWidget {
 public:
  explicit TSideBar(QWidget* AParent = nullptr);

  /// An item with buttons for Actions (opened on click), or with Click run on click.
  void AddItem(const char* Caption, std::vector<QAction*> Actions, QAction* Click = nullptr);
  /// Opens item Index (0-based).
  void Open(int Index);
  /// The header buttons, in order.
  const std::vector<QPushButton*>& Headers() const { return FHeaders; }

 private:
  struct TItem {
    std::vector<QAction*> Actions;
    QWidget* Frame = nullptr;
  };
  QVBoxLayout* FLayout;
  std::vector<TItem> FItems;
  std::vector<QPushButton*> FHeaders;
};

}  // namespace corlane
