/*
 * Loads Qt's own Simplified Chinese texts from the Qt installation's translations folder and
 * installs them for the application.
 */
#include "console/ui/core/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace corlane {

bool InstallQtTranslation(QCoreApplication& App) {
  auto* t = new QTranslator(&App);
  if (!t->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(t)) {
    // Otherwise the unused translator would live on as a child of App.
    delete t;
    return false;
  }
  return true;
}

}  // namespace corlane
