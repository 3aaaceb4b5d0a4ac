#include "console/ui/pages/QtPrompter.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace corlane {

namespace {
/// Room a window manager takes beside the title: the window's icon and its buttons.
constexpr int kTitleBarRoom = 160;
constexpr int kMinWidth = 300;

QMessageBox::StandardButton Ask(const std::string& Title, const std::string& Text, QMessageBox::StandardButtons Buttons) {
  QMessageBox box(QMessageBox::Information, QString::fromStdString(Title), QString::fromStdString(Text), Buttons,
                  QApplication::activeWindow());
  // A message box is as wide as its text; a short text would leave the title bar too narrow for
  // the title. The window manager's title font is its own: allow half as much again as ours.
  const int title = box.fontMetrics().horizontalAdvance(box.windowTitle());
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(
        new QSpacerItem(std::max(kMinWidth, title * 3 / 2 + kTitleBarRoom), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
        grid->rowCount(), 0, 1, grid->columnCount());
  return static_cast<QMessageBox::StandardButton>(box.exec());
}
}  // namespace

void TQtPrompter::Information(const std::string& Title, const std::string& Text) { Ask(Title, Text, QMessageBox::Ok); }

bool TQtPrompter::Confirm(const std::string& Title, const std::string& Text) {
  return Ask(Title, Text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

}  // namespace corlane
