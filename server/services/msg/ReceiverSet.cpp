/*
 * FNames keeps spelling and order while FIndex maps the folded name to its slot, and both change
 * together in Add and Remove.
 */
#include "msg/ReceiverSet.h"

#include <cctype>

std::string TReceiverSet::Fold(std::string_view Name) {
  std::string f(Name);
  // The unsigned cast matters because tolower is undefined for negative char values.
  for (char& c : f) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return f;
}

bool TReceiverSet::Add(std::string Name) {
  if (Name.empty()) return false;
  if (!FIndex.try_emplace(Fold(Name), FNames.size()).second) return false;
  FNames.push_back(std::move(Name));
  return true;
}

bool TReceiverSet::Remove(std::string_view Name) {
  auto it = FIndex.find(Fold(Name));
  if (it == FIndex.end()) return false;
  // Blanked, not erased: erasing would shift later names away from the slots FIndex holds.
  FNames[it->second].clear();
  FIndex.erase(it);
  if (FIndex.empty()) FNames.clear();
  return true;
}

bool TReceiverSet::Contains(std::string_view Name) const { return FIndex.count(Fold(Name)) > 0; }

TStringList TReceiverSet::Names() const {
  TStringList out;
  out.reserve(FIndex.size());
  for (const auto& n : FNames)
    if (!n.empty()) out.push_back(n);
  return out;
}
