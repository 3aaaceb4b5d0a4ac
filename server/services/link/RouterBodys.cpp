/*
 * Keeps bodies in a list that owns them in order of adding and in a map by name that points to the
 * same objects; both change together, and no lock is taken here.
 */
#include "link/RouterBodys.h"

#include <algorithm>

void TBodys::Add(std::unique_ptr<TBody> body) {
  if (!body || FHashMap.count(body->Name)) return;
  FHashMap.emplace(body->Name, body.get());
  Flist.push_back(std::move(body));
}

void TBodys::Remove(const std::string& Name) {
  auto it = FHashMap.find(Name);
  if (it == FHashMap.end()) return;
  TBody* b = it->second;
  FHashMap.erase(it);
  // The pointer was saved before the map entry went; the search through the list is linear.
  Flist.erase(std::find_if(Flist.begin(), Flist.end(), [b](const auto& p) { return p.get() == b; }));
}

const TBody* TBodys::Find(const std::string& Name) const {
  auto it = FHashMap.find(Name);
  return it == FHashMap.end() ? nullptr : it->second;
}

TRouterInfoArray TBodys::ToRouterInfoArray() const {
  TRouterInfoArray out;
  out.reserve(Flist.size());
  for (const auto& b : Flist) out.push_back(TRouterInfo{b->Name, b->time, b->ip, b->version});
  return out;
}
