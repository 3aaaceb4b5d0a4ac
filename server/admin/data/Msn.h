#pragma once
// TMsn: counting and paging through the stored message records (table msn) for the
// console's message-record page. Pages hold 30 records of messagetype 0 whose sender or
// receiver address contains the searched text, in id order.
#include <cstdint>
#include <optional>
#include <string>

#include "AdminEnv.h"

class TMsn {
 public:
  static constexpr int32_t kPageSize = 30;

  TMsn(const TAdminDataEnv& Env, const TManagerScope& Scope) : FEnv(Env), FScope(Scope) {}

  /// "tag" 0: the records the pages of "mail" list; "tag" 1: the position of the first record
  /// of the date "dt" in the whole table. nullopt for a "json" that is no such request.
  std::optional<int64_t> GetMsnRecCount(const std::string& Json);
  /// The JSON array of page "page" of "mail" (every column as trimmed text); empty for a
  /// "json" that is empty or does not parse.
  std::string GetMsnRecrode(const std::string& Json);

 private:
  TAdminDataEnv FEnv;
  TManagerScope FScope;
};
