#pragma once
// Ids that carry their domain. In distributed mode every domain keeps its own database, and
// the ids of its companies and employees (id type 1, the users' router names) hold the
// domain in their top byte: domain d hands out d * 2^24 .. d * 2^24 + 2^24 - 1 (domain 0 from
// 1). The router and the message service find a user's domain from the id alone.
#include <cstdint>
#include <optional>

#include "config/EnvironmentKeys.h"

class TPubConfiger;

/// The id type whose ids carry the domain.
inline constexpr int32_t kDomainIdType = 1;
/// The highest domain with a block: blocks of higher ones would reach the view ids (10^9),
/// which the same database numbers from above every company id.
inline constexpr int32_t kMaxIdDomain = 58;

struct TIdBlock {
  int64_t First = 1;
  int64_t Last = INT32_MAX;
};

/// Domain's block; -1 (not distributed): every positive id; nullopt: the domain has none.
std::optional<TIdBlock> DomainIdBlock(int32_t Domain);
/// The domain this process's ids carry: [Environment] Domain in distributed mode, else -1.
int32_t IdDomain(TPubConfiger& Config);
