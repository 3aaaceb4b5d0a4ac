/*
 * Keeps two process-wide settings, the distributed flag and this server's domain number, and
 * answers which domain an id or a name belongs to. The getters load the settings on first use, so
 * callers need no start-up call, while the two explicit setters replace them under the same lock.
 * Readers take no lock once the values are loaded, because each value is atomic. The local-domain
 * checks compare against the stored number.
 */
#include "service_base/imServerEntironment.h"

#include <atomic>
#include <mutex>

#include "base/DecimalId.h"
#include "base/TextUtils.h"
#include "config/EnvironmentKeys.h"
#include "config/PubConfiger.h"

namespace {

struct TEnvironmentValues {
  std::mutex Lock;
  std::atomic<bool> Loaded{false};
  std::atomic<bool> Distributed{false};
  std::atomic<int32_t> Domain{-1};
};

TEnvironmentValues& Env() {
  static TEnvironmentValues values;
  return values;
}

void ReadFrom(TPubConfiger& Configer) {
  auto& e = Env();
  e.Distributed.store(EnvironmentKeys::Distributed.Read(Configer));
  e.Domain.store(EnvironmentKeys::Domain.Read(Configer));
  // Stored last with release order: a thread that sees true through the acquire load in
  // LoadEnvironment also sees both values.
  e.Loaded.store(true, std::memory_order_release);
}

}  // namespace

void LoadEnvironment() {
  auto& e = Env();
  if (e.Loaded.load(std::memory_order_acquire)) return;
  std::lock_guard g(e.Lock);
  // Tested again under the lock, since another thread may have filled the values while this one
  // waited; a second read would overwrite what SetEnvironment gave.
  if (!e.Loaded.load()) ReadFrom(PubConfiger());
}

void LoadEnvironmentFrom(TPubConfiger& Configer) {
  std::lock_guard g(Env().Lock);
  ReadFrom(Configer);
}

void SetEnvironment(bool Distributed, int32_t Domain) {
  auto& e = Env();
  std::lock_guard g(e.Lock);
  e.Distributed.store(Distributed);
  e.Domain.store(Domain);
  e.Loaded.store(true, std::memory_order_release);
}

bool IsDistributed() {
  LoadEnvironment();
  return Env().Distributed.load();
}

int32_t GetDomainID() {
  LoadEnvironment();
  return Env().Domain.load();
}

uint32_t DomainOfID(uint32_t ID) { return ID >> kDomainIdShift; }

int32_t DomainOfName(std::string_view Name) {
  const auto at = Name.find('@');
  if (at == std::string_view::npos) return -1;
  const std::string_view rest = Name.substr(at + 1);
  return static_cast<int32_t>(ParseDecimalId(rest).value_or(-1));
}

bool IsLocalDomainID(uint32_t ID, int32_t& Domain) {
  // Id 50331653 is 0x03000005, so its domain is 3.
  Domain = static_cast<int32_t>(DomainOfID(ID));
  return Domain == GetDomainID();
}

bool IsLocalDomainName(std::string_view Name, int32_t& Domain) {
  // Ten digits are enough for each 32-bit value and keep std::stoull from overflowing. 4294967296
  // passes this test, fails the next one and falls through to the "@" search, which gives -1.
  if (IsDecimalText(Name) && Name.size() <= 10) {
    const uint64_t v = std::stoull(std::string(Name));
    if (v <= 0xFFFFFFFFull) return IsLocalDomainID(static_cast<uint32_t>(v), Domain);
  }
  Domain = DomainOfName(Name);
  // While the domain is still the default -1, a name without "@" compares equal and counts as
  // local.
  return Domain == GetDomainID();
}

std::string DomainName(const std::string& Name) {
  if (!IsDistributed()) return Name;
  return Name + "@" + std::to_string(GetDomainID());
}

void CutFirst(std::string& Text, std::string_view Separator, bool Delete, std::string& Head) {
  // find would report an empty Separator at position 0, so it is treated as not found and Head
  // gets the whole text.
  const auto pos = Separator.empty() ? std::string::npos : Text.find(Separator);
  if (pos == std::string::npos) {
    Head = Text;
    if (Delete) Text.clear();
    return;
  }
  Head = Text.substr(0, pos);
  // For "a::b" and "::", pos is 1: Head is "a", and erasing 1 + 2 characters leaves "b".
  if (Delete) Text.erase(0, pos + Separator.size());
}
