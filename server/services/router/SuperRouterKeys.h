#pragma once
// The super router of distributed mode, in section [router] beside the router's own address:
// a domain's router links to RootRouterHost:RootRouterPort; the process whose IsRootRouter is
// set is the super router itself and opens no such link.
#include "config/ConfigKey.h"

namespace SuperRouterKeys {
inline constexpr TTextKey RootRouterHost{"router", "RootRouterHost", ""};
inline constexpr TIntKey RootRouterPort{"router", "RootRouterPort", 9000, 0, 65535};
inline constexpr TBoolKey IsRootRouter{"router", "IsRootRouter", false};
}  // namespace SuperRouterKeys
