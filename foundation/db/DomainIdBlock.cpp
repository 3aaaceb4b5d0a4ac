/*
 * Computes the id range of a domain and reads which domain this process belongs to.
 */
#include "db/DomainIdBlock.h"

std::optional<TIdBlock> DomainIdBlock(int32_t Domain) {
  if (Domain < 0) return TIdBlock{};
  if (Domain > kMaxIdDomain) return std::nullopt;
  const int64_t base = int64_t{Domain} << kDomainIdShift;
  // With a shift of 24, domain 2 gets 33554432 to 50331647.
  return TIdBlock{Domain == 0 ? 1 : base, base + (int64_t{1} << kDomainIdShift) - 1};
}

int32_t IdDomain(TPubConfiger& Config) {
  const int32_t domain = EnvironmentKeys::Domain.Read(Config);
  return EnvironmentKeys::Distributed.Read(Config) ? domain : -1;
}
