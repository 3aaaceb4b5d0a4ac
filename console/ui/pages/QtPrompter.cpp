/*
 * Shows modal boxes over the active window, or without a parent when no window is active.
 */
#include "console/ui/pages/QtPrompter.h"

#include <QApplication>
#include <QMessageBox>

namespace corlane {

namespace {
QWidget* Parent() { return QApplication::activeWindow(); }
}  // namespace

void TQtPrompter::Information(const std::string& Title, const std::string& Text) {
  QMessageBox::information(Parent(), QString::fromStdString(Title), QString::fromStdString(Text));
}

// Closing the box or pressing Esc counts as Cancel, so only a deliberate OK returns true.
bool TQtPrompter::Confirm(const std::string& Title, const std::string& Text) {
  return QMessageBox::information(Parent(), QString::fromStdString(Title), QString::fromStdString(Text),
                                  QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

}  // namespace corlane
