#include "shell/ServerProcess.h"

#include "base/NetWinsock2.h"
#include "config/PubConfiger.h"
#include "log/SysLog.h"
#include "net/NetRuntime.h"
#include "tessaloy/TessaloyBinding.h"

namespace {
TServerProcess* GCurrent = nullptr;
}

TServerProcess::TServerProcess() {
  PubConfiger();  // config.ini beside the program
  SysLog();
  FNet = std::make_unique<TNetRuntime>();
  // Raises "Failed to load Tessaloy.dll" when libTessaloy.so is missing beside the program.
  TessaloyBinding().Load();
  WinsockStartup();
  GCurrent = this;
}

TServerProcess::~TServerProcess() {
  GCurrent = nullptr;
  FNet.reset();
}

TServerProcess* TServerProcess::Current() { return GCurrent; }
