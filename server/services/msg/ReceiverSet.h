#pragma once
// TReceiverSet: the receivers of one held message, a set of names compared without regard to
// case (ASCII, as SameText). Each name is kept as first given, in the order given; adding,
// finding and removing one costs the same whatever the set's size.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/TextUtils.h"

class TReceiverSet {
 public:
  /// False for an empty name or one already present.
  bool Add(std::string Name);
  /// False when Name was absent.
  bool Remove(std::string_view Name);
  bool Contains(std::string_view Name) const;
  size_t size() const { return FIndex.size(); }
  bool empty() const { return FIndex.empty(); }
  /// The names present, in the order they were added.
  TStringList Names() const;

 private:
  static std::string Fold(std::string_view Name);
  /// Names in order; a removed one leaves an empty slot.
  std::vector<std::string> FNames;
  /// Folded name to its slot.
  std::unordered_map<std::string, size_t> FIndex;
};
