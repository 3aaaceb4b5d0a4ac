/*
 * Hands a UTF-8 address to the desktop and reports whether opening it succeeded.
 */
#include "console/ui/pages/Browser.h"

#include <QDesktopServices>
#include <QUrl>

namespace corlane {

bool OpenURLInBrowser(const std::string& Url) { return QDesktopServices::openUrl(QUrl(QString::fromStdString(Url))); }

}  // namespace corlane
