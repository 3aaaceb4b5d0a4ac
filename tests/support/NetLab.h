#pragma once
// TNetLab: hosts as network namespaces, joined by one switch (a bridge in a namespace of its
// own), so a test runs servers on several "machines" and pulls a host's cable. Nothing is
// made outside the lab's own namespaces; their names carry this process's id and start time,
// so parallel runs never meet and leftovers of a killed run are recognised and removed by
// the next lab. A reaper process removes the lab when this process dies without cleaning up.
#include <string>
#include <vector>

class TNetLab {
 public:
  /// Hosts hosts, 10.77.0.1 upward, each with lo and one interface on the switch. Needs root
  /// and `ip netns` (iproute2); throws std::runtime_error saying what failed.
  explicit TNetLab(int Hosts);
  /// Kills every process left in the lab's namespaces and deletes them.
  ~TNetLab();
  TNetLab(const TNetLab&) = delete;
  TNetLab& operator=(const TNetLab&) = delete;

  /// Why this process cannot build a lab ("" when it can).
  static std::string Unavailable();

  int Hosts() const { return static_cast<int>(FHosts.size()); }
  /// The name of Host's network namespace (for TServerProgram and TNetnsScope).
  const std::string& Namespace(int Host) const { return FHosts.at(static_cast<size_t>(Host)); }
  /// Host's address on the switch.
  std::string Address(int Host) const;
  /// Host's cable pulled (false) or plugged back in (true); false when ip failed.
  bool SetLink(int Host, bool Up) const;
  /// Runs a shell command line inside Host's namespace: its exit code (-1 when it did not run).
  int Run(int Host, const std::string& Command) const;

 private:
  void Build(int Hosts);
  void StartReaper();
  std::string FSwitch;
  std::vector<std::string> FHosts;
  int FReaperPipe = -1;
};

/// While it lives, sockets the calling thread opens belong to Namespace's network.
class TNetnsScope {
 public:
  explicit TNetnsScope(const std::string& Namespace);
  ~TNetnsScope();
  TNetnsScope(const TNetnsScope&) = delete;
  TNetnsScope& operator=(const TNetnsScope&) = delete;

 private:
  int FHome = -1;
};

/// Enters Namespace's network in a process about to exec (after fork); false when it could not.
/// Async-signal-safe.
bool EnterNetNamespace(const char* NamespacePath);
/// The path that names a namespace for EnterNetNamespace.
std::string NetNamespacePath(const std::string& Namespace);
