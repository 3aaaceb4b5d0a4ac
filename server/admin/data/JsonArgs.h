#pragma once
// Reading the "json" heads of the administration commands.
#include <cstdint>
#include <vector>

#include "base/SuperObjectEx.h"

/// Result texts of the changing commands.
inline constexpr const char* kSuccessText = "成功";
inline constexpr const char* kFailText = "失败";

/// The ids under Key of the objects in array Obj[ArrayName] (a missing array is empty).
/// False when the array or an element is not of that shape, or an id is not a whole number.
bool ReadIdArray(const TJson& Obj, const char* ArrayName, const char* Key, std::vector<int64_t>& Ids);
/// A whole number, or a text of decimal digits with an optional sign.
bool ReadIdValue(const TJson& Value, int64_t& Id);
