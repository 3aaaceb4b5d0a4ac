#include "console/net/GMTToLocal.h"

TDateTime GMTToLocal(TDateTime T) { return ToDateTime(FromDateTime(T, false), true); }
