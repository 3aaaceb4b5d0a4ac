#pragma once
// The zlib helpers live with the other shared units.
#include "base/ZipContent.h"
