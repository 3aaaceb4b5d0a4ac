// One environment for the packet connection tests: the watcher passes every 100 ms.
#include "TestEnvironment.h"

static auto* const kEnv = InstallTestEnvironment({.WatchInterval = 100});
