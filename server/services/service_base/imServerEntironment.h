#pragma once
// Distributed-mode settings of a server: whether several domains share one system, this
// server's domain id, and how names and numeric ids carry their domain.
#include <cstdint>
#include <string>
#include <string_view>

class TPubConfiger;

/// Reads [Environment] Distributed and Domain once (defaults false and -1 written back);
/// later calls do nothing. Any thread.
void LoadEnvironment();
/// Reads them from Configer instead of the process's configuration; replaces earlier values. Set-up and tests.
void LoadEnvironmentFrom(TPubConfiger& Configer);
/// Sets both values as if read. Set-up and tests.
void SetEnvironment(bool Distributed, int32_t Domain);
bool IsDistributed();
int32_t GetDomainID();

/// The top 8 bits of a 32-bit id, 0 to 255.
uint32_t DomainOfID(uint32_t ID);
/// The decimal number after the first "@" of Name; -1 when there is none or it is not a number.
int32_t DomainOfName(std::string_view Name);
bool IsLocalDomainID(uint32_t ID, int32_t& Domain);
/// A decimal Name as an id, else by its "@" part.
bool IsLocalDomainName(std::string_view Name, int32_t& Domain);
/// Name and the domain id joined as "%s@%d" when distributed; else Name.
std::string DomainName(const std::string& Name);
/// Head := Text before the first Separator (all of Text when none); with Delete, Text loses
/// everything up to and including the Separator (becomes empty when there is none).
void CutFirst(std::string& Text, std::string_view Separator, bool Delete, std::string& Head);
