#pragma once
// Universal time to local time.
#include "base/TimeUtilsEx.h"

namespace corlane {

/// T (a universal TDateTime) as local time, with the zone's offset in force at T.
TDateTime GMTToLocal(TDateTime T);

}  // namespace corlane
