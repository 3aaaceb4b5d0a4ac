/*
 * Keeps one replaceable pointer to the runner in use; it starts at the built-in runner and never
 * becomes null.
 */
#include "console/ui/pages/DialogRunner.h"

#include <QDialog>

namespace corlane {

namespace {
class TExecRunner : public DialogRunner {
 public:
  int Run(QDialog& Dialog) override { return Dialog.exec(); }
};
TExecRunner GExec;
DialogRunner* GRunner = &GExec;
}  // namespace

DialogRunner& ConsoleDialogRunner() { return *GRunner; }
void SetConsoleDialogRunner(DialogRunner* R) { GRunner = R ? R : &GExec; }

}  // namespace corlane
