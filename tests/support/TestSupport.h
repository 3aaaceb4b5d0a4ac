#pragma once
// The everyday fixtures in one include: temporary folders, the test keys, free ports.
#include "FreePort.h"
#include "TempDir.h"
#include "TestKeys.h"
