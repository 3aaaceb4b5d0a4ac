#include "shell/ServerProcess.h"

#include "base/FileUtils.h"
#include "base/NetWinsock2.h"
#include "config/PubConfiger.h"
#include "log/SysLog.h"
#include "net/NetRuntime.h"
#include "shell/DescriptorLimit.h"
#include "tessaloy/TessaloyBinding.h"

TServerProcess::TServerProcess() {
  TPubConfiger& config = PubConfiger();  // config.ini beside the program
  SysLog();
  RaiseDescriptorLimit();  // every connection holds a descriptor
  FNet = std::make_unique<TNetRuntime>(TNetSettings::FromConfig(config));
  FBinding = std::make_unique<TTessaloyBinding>();
  // Raises "Failed to load Tessaloy.dll" when libTessaloy.so is missing beside the program.
  FBinding->Load();
  WinsockStartup();
  FContext.reset(new TServiceContext{config, *FNet, FBinding.get(), nullptr, ProgramFolder()});
}

TServerProcess::~TServerProcess() {
  FContext.reset();
  FBinding.reset();
  FNet.reset();
}
