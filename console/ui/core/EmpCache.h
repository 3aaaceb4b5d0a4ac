#pragma once
// Edits of the cached users in departments (EmpList and EmpHash) after the server agreed.
// Main thread.
#include <cstdint>
#include <functional>
#include <string>

#include "console/ui/core/OrgModel.h"

namespace corlane {

/// Drops (and frees) every cached record for which Which holds.
void DropEmployees(TOrgModel& M, const std::function<bool(const TEmployee&)>& Which);
/// Files the cached users of company Eid's department From under department To; a user
/// cached there already keeps the one record it has.
void MoveDeptEmployees(TOrgModel& M, int32_t Eid, const std::string& From, const std::string& To);

}  // namespace corlane
