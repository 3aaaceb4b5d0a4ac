/*
 * Creates buttons that their parent widget owns, and reads an edit by passing its text to the
 * shared Trimmed overload.
 */
#include "console/ui/pages/PageKit.h"

#include <QLineEdit>
#include <QPushButton>

namespace corlane {

std::string Trimmed(const QLineEdit* Edit) { return Trimmed(Edit->text()); }

QPushButton* Button(QWidget* Parent, const char* Caption, const char* Name) {
  auto* b = new QPushButton(QString::fromUtf8(Caption), Parent);
  b->setObjectName(Name);
  return b;
}

}  // namespace corlane
