#pragma once
// The small widget helpers every page shares, one home each. Main thread.
#include <string>

#include "console/ui/core/ConsoleText.h"

class QLineEdit;
class QPushButton;
class QWidget;

namespace corlane {

/// The edit's text, trimmed (Trimmed).
std::string Trimmed(const QLineEdit* Edit);
/// A push button of Parent with Caption (UTF-8) and object name Name.
QPushButton* Button(QWidget* Parent, const char* Caption, const char* Name);

}  // namespace corlane
