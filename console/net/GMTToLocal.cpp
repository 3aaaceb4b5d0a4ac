/*
 * Reads T as universal time and writes it back as local.
 */
#include "console/net/GMTToLocal.h"

namespace corlane {

TDateTime GMTToLocal(TDateTime T) { return ToDateTime(FromDateTime(T, false), true); }

}  // namespace corlane
