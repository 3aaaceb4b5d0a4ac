#pragma once
// TIMGroupManager: router groups to member connections, under one lock, from any thread.
// Group names compare case-sensitively everywhere, so every reference taken for a
// membership is released by the matching removal.
#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "maps/MapIOTraits.h"
#include "sys/RefCounted.h"

enum class TGroupEvent { geAdd, geRemove };

template <class TIO>
class TIMGroupManagerOf {
 public:
  using Traits = TMapIOTraits<TIO>;
  using TOnGroupEvent = std::function<void(TIMGroupManagerOf* sender, const std::string& GroupName, TGroupEvent Event)>;

  TIMGroupManagerOf() = default;
  TIMGroupManagerOf(const TIMGroupManagerOf&) = delete;
  TIMGroupManagerOf& operator=(const TIMGroupManagerOf&) = delete;
  /// Releases every member reference.
  ~TIMGroupManagerOf() {
    for (auto& [name, members] : FGroupMap)
      for (TIO* io : members) SafeRelease(io);
  }

  /// Set before use; runs on the caller's thread with the lock held.
  void SetOnGroupEvent(TOnGroupEvent Handler) {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FOnGroupEvent = std::move(Handler);
  }

  /// Adds IO to GroupName (one reference per membership); geAdd for a first member. Any thread.
  void GroupAdd(const std::string& GroupName, TIO* IO) {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    auto& names = FDeviceMap[Traits::Guid(IO)];
    auto pos = std::lower_bound(names.begin(), names.end(), GroupName);
    if (pos == names.end() || *pos != GroupName) names.insert(pos, GroupName);
    auto& members = FGroupMap[GroupName];
    if (std::find(members.begin(), members.end(), IO) != members.end()) return;
    Traits::AddRef(IO);
    members.push_back(IO);
    if (members.size() == 1 && FOnGroupEvent) FOnGroupEvent(this, GroupName, TGroupEvent::geAdd);
  }
  /// Removes IO from GroupName; geRemove when the last member leaves. Any thread.
  void GroupRemove(const std::string& GroupName, TIO* IO) {
    TIO* released = nullptr;
    {
      std::lock_guard<std::recursive_mutex> guard(FLock);
      const std::string guid = Traits::Guid(IO);
      auto dev = FDeviceMap.find(guid);
      if (dev != FDeviceMap.end()) {
        auto& names = dev->second;
        auto pos = std::lower_bound(names.begin(), names.end(), GroupName);
        if (pos != names.end() && *pos == GroupName) names.erase(pos);
        if (names.empty()) FDeviceMap.erase(dev);
      }
      released = LeaveLocked(GroupName, IO);
    }
    if (released) SafeRelease(released);
  }
  /// Removes IO from every group it is in. Any thread.
  void DeviceRemove(TIO* IO) {
    std::vector<TIO*> released;
    {
      std::lock_guard<std::recursive_mutex> guard(FLock);
      auto dev = FDeviceMap.find(Traits::Guid(IO));
      if (dev == FDeviceMap.end()) return;
      const std::vector<std::string> names = std::move(dev->second);
      FDeviceMap.erase(dev);
      for (const auto& name : names)
        if (TIO* io = LeaveLocked(name, IO)) released.push_back(io);
    }
    for (TIO* io : released) SafeRelease(io);
  }
  /// The open members of GroupName, each held for the caller. Any thread.
  std::vector<TRef<TIO>> UseGroupDevices(const std::string& GroupName) {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    std::vector<TRef<TIO>> out;
    auto it = FGroupMap.find(GroupName);
    if (it == FGroupMap.end()) return out;
    for (TIO* io : it->second)
      if (!Traits::IsClosed(io)) out.push_back(TRef<TIO>::Share(io));
    return out;
  }
  /// The groups of the connection with GUID Guid, in ascending order. Any thread.
  std::vector<std::string> DeviceGroups(const std::string& Guid) const {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    auto it = FDeviceMap.find(Guid);
    return it == FDeviceMap.end() ? std::vector<std::string>{} : it->second;
  }
  /// Number of groups with members. Any thread.
  size_t GroupCount() const {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FGroupMap.size();
  }

 private:
  // Drops IO from the group's members; returns IO when a reference is to be released.
  TIO* LeaveLocked(const std::string& GroupName, TIO* IO) {
    auto it = FGroupMap.find(GroupName);
    if (it == FGroupMap.end()) return nullptr;
    auto& members = it->second;
    auto pos = std::find(members.begin(), members.end(), IO);
    if (pos == members.end()) return nullptr;
    members.erase(pos);
    if (members.empty()) {
      FGroupMap.erase(it);
      if (FOnGroupEvent) FOnGroupEvent(this, GroupName, TGroupEvent::geRemove);
    }
    return IO;
  }
  static void SafeRelease(TIO* IO) {
    try {
      Traits::Release(IO);
    } catch (...) {
    }
  }

  mutable std::recursive_mutex FLock;
  std::unordered_map<std::string, std::vector<std::string>> FDeviceMap;
  std::unordered_map<std::string, std::vector<TIO*>> FGroupMap;
  TOnGroupEvent FOnGroupEvent;
};

/// The router's groups of connections.
using TIMGroupManager = TIMGroupManagerOf<TSvrNetIoHandler>;
