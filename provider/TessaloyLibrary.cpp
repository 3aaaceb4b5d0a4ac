#include "TessaloyLibrary.h"

#include "base/FileUtils.h"
#include "base/KeyStore.h"
#include "config/PubConfiger.h"
#include "db/DomainIdBlock.h"
#include "dbhandle/RequestHandlers.h"
#include "log/SysLog.h"

namespace tessaloy {

TTessaloyLibrary::TTessaloyLibrary()
    : FConnectionPool(TDbIniOptions::Library()),
      FQryPool(FConnectionPool),
      FGlobalIDs(FConnectionPool, IdDomain(PubConfiger())),
      FLoginCache(FQryPool),
      FFolder(ProgramFolder()) {
  TRequestHandlers::RegisterAll(FDispatcher);
}

TTessaloyLibrary::~TTessaloyLibrary() = default;

TEmpAnalysStore& TTessaloyLibrary::EmpAnalysStore() {
  std::call_once(FAnalysOnce, [this] { FEmpAnalysStore = std::make_unique<TEmpAnalysStore>(FQryPool); });
  return *FEmpAnalysStore;
}

TWinMailPlugin& TTessaloyLibrary::MailPlugin() {
  std::call_once(FMailOnce, [this] { FMailPlugin = std::make_unique<TWinMailPlugin>(FFolder, FMailCallLock); });
  return *FMailPlugin;
}

namespace {
// The process objects of this copy of the foundation are created first, so they are
// destroyed after the library's state at unload.
struct TLibraryHolder {
  TLibraryHolder() {
    SysLog();
    PubConfiger();
    KeyStore();
    library = std::make_unique<TTessaloyLibrary>();
  }
  std::unique_ptr<TTessaloyLibrary> library;
};
TLibraryHolder gHolder;
}  // namespace

TTessaloyLibrary& Library() { return *gHolder.library; }

}  // namespace tessaloy
