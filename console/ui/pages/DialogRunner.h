#pragma once
// DialogRunner: how the console shows its modal dialogs (the login form among them), so that
// tests can drive them. Main thread.

class QDialog;

namespace corlane {

class DialogRunner {
 public:
  virtual ~DialogRunner() = default;
  /// Shows Dialog modally and returns its result code.
  virtual int Run(QDialog& Dialog) = 0;
};

/// The runner the console uses (QDialog::exec unless a test set another).
DialogRunner& ConsoleDialogRunner();
/// Not owned; nil restores the built-in one.
void SetConsoleDialogRunner(DialogRunner* R);

}  // namespace corlane
