#pragma once
#include <string>
#include <vector>

/// One string carried as an object (list items, queue parameters).
class TStringObject {
 public:
  explicit TStringObject(std::string value = {}) : Str(std::move(value)) {}
  std::string Str;
};

using TStringArray = std::vector<std::string>;
