#pragma once
// Qt's own texts (standard buttons, file and message dialogs) in the console's language.
// Main thread, once the application exists.
class QCoreApplication;

namespace corlane {

/// Loads Qt's Chinese translation (qtbase_zh_CN.qm from Qt's translations folder) into App;
/// false when it is not there (Qt's texts then stay English).
bool InstallQtTranslation(QCoreApplication& App);

}  // namespace corlane
