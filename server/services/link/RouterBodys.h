#pragma once
// TBody, TBodys: the users an agent has registered at the router.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/TimeUtilsEx.h"
#include "records/IMRouterProtocol.h"

class TBody {
 public:
  std::string Name, ip, version;
  TDateTime time = 0;
};

class TBodys {
 public:
  /// Keeps the entry already present under the same name (the new one is dropped).
  void Add(std::unique_ptr<TBody> body);
  void Remove(const std::string& Name);
  bool Contains(const std::string& Name) const { return FHashMap.count(Name) != 0; }
  const TBody* Find(const std::string& Name) const;
  size_t Count() const { return Flist.size(); }
  /// The entries in order of adding.
  TRouterInfoArray ToRouterInfoArray() const;

 private:
  std::vector<std::unique_ptr<TBody>> Flist;
  std::unordered_map<std::string, TBody*> FHashMap;
};
