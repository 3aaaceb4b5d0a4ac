#pragma once
// Section [Environment]: whether several domains share one system ("Distributed") and the
// domain of this process ("Domain", 8 bits). The servers read them through their environment
// helpers; the id allocators of the administration server and the provider library read them
// to hand out ids that carry the domain.
#include "config/ConfigKey.h"

namespace EnvironmentKeys {
inline constexpr TBoolKey Distributed{"Environment", "Distributed", false};
inline constexpr TIntKey Domain{"Environment", "Domain", -1, -1, 255};
}  // namespace EnvironmentKeys

/// A domain takes the top byte of a 32-bit id.
inline constexpr int kDomainIdShift = 24;
