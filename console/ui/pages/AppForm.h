#pragma once
// TfrmAppForm: a dialog that is a top-level window of its own (its own task-bar entry), not
// owned by the main window. Main thread.
#include <QDialog>

namespace corlane {

class TfrmAppForm : public QDialog {
  Q_OBJECT

 public:
  TfrmAppForm()
      : QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                             Qt::WindowCloseButtonHint) {}
};

}  // namespace corlane
