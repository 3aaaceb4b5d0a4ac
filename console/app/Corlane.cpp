// Corlane: the administration console. Start-up: Qt's texts in the console's language, the
// network runtime, the keys of keys.ini beside the program, the global-id module, then the
// main window, whose start logs in and loads the organisation; without a completed login the
// program ends.
#include <QApplication>
#include <string>

#include "console/net/NetWorkStartup.h"
#include "console/ui/core/ConsoleFolder.h"
#include "console/ui/core/ConsoleKeys.h"
#include "console/ui/core/GlobalIdModule.h"
#include "console/ui/core/QtTranslation.h"
#include "console/ui/pages/MainWindow.h"
#include "console/ui/pages/QtPrompter.h"
#include "log/SysLog.h"

using namespace corlane;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (!InstallQtTranslation(app)) SysLog().LogByTime("[Corlane] Qt's Chinese texts (qtbase_zh_CN.qm) were not found");
  TQtPrompter prompter;
  SetConsolePrompter(&prompter);
  std::string error;
  auto keys = TConsoleKeys::Load(ConsoleFolder().KeysIni(), error);
  if (!keys) {
    SysLog().LogByTime("[Corlane] " + error);
    prompter.Information("系统提示", error);
    return 1;
  }
  SetConsoleKeys(*keys);
  TConsoleNetRuntime runtime;
  TDataModule_GetID getID;
  TfrmMain main(&getID);
  if (!main.Start()) return 0;
  const int code = QApplication::exec();
  SetConsolePrompter(nullptr);
  return code;
}
