#pragma once
// keys.ini: the deployment's secrets, one key each, beside the programs (mode 0600).
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Keys {
// Names of the keys in section [Keys].
inline constexpr const char* CipherIV = "CipherIV";                              // 32 hex digits
inline constexpr const char* ClientKeyText = "ClientKeyText";                    // 181 characters
inline constexpr const char* RouterKeyText = "RouterKeyText";                    // 144 characters
inline constexpr const char* PresenceKeyText = "PresenceKeyText";                // 144 characters
inline constexpr const char* DirectoryLoginKeyText = "DirectoryLoginKeyText";    // 78 characters
inline constexpr const char* ConsoleLoginKeyText = "ConsoleLoginKeyText";        // 68 characters
inline constexpr const char* DbIniKeyText = "DbIniKeyText";                      // 65 characters, fixed default
inline constexpr const char* DbDefaultPassword = "DbDefaultPassword";            // fixed default
inline constexpr const char* MailAccessCode = "MailAccessCode";                  // 5 digits, fixed default
inline constexpr const char* TelephonyKeyText = "TelephonyKeyText";              // braced GUID, fixed default
inline constexpr const char* UpdateKeyText = "UpdateKeyText";                    // 144 characters
inline constexpr const char* RelayServerBindKeyText = "RelayServerBindKeyText";  // 72 characters
inline constexpr const char* MsnKeyText = "MsnKeyText";                          // 72 characters
}  // namespace Keys

struct TKeySpec {
  std::string name;
  std::string (*generate)();  // a fresh random value of the key's form
};

/// Every key this build knows, with its generator (fixed defaults return the default).
const std::vector<TKeySpec>& KnownKeys();

class TKeyStore {
 public:
  /// keys.ini beside the program unless set.
  std::string FileName() const;
  void SetFileName(const std::string& path);
  /// Reads the file; false (and logged) when it is missing, or readable by group or others
  /// (it holds the deployment's secrets: mode 0600, as ssh asks of its keys).
  bool Load();
  /// Why the last load refused the file (empty after a good load or a missing file).
  std::string LoadError() const;
  /// The value, or nullopt.
  std::optional<std::string> Find(const std::string& name);
  /// The value; a missing file or key is logged and ends the program.
  std::string Require(const std::string& name);
  /// Test and set-up hook: sets one value in memory.
  void Set(const std::string& name, const std::string& value);

 private:
  bool LoadLocked();
  std::string FFileName;
  bool FLoaded = false;
  std::string FLoadError;
  std::map<std::string, std::string> FValues;
};

/// The process's key store.
TKeyStore& KeyStore();

/// Creates keys.ini (mode 0600) or adds the keys it lacks; present keys are never changed.
/// Returns false when the file cannot be written.
bool WriteKeysFile(const std::string& path);
/// Generates the value of one known key (empty for unknown names).
std::string GenerateKey(const std::string& name);
