#pragma once
// TQtPrompter: the console's message boxes as QMessageBox (information icon). Main thread.
#include "console/ui/core/Prompter.h"

class QWidget;

namespace corlane {

class TQtPrompter : public Prompter {
 public:
  void Information(const std::string& Title, const std::string& Text) override;
  bool Confirm(const std::string& Title, const std::string& Text) override;
};

}  // namespace corlane
