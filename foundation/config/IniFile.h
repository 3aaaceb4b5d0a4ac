#pragma once
// A small INI file with the profile-file rules: sections and keys matched
// without regard to case, order kept, values trimmed.
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TIniFile {
 public:
  /// Parses text (a leading UTF-8 byte-order mark is skipped).
  static TIniFile Parse(const std::string& text);
  std::string ToText() const;

  std::optional<std::string> Read(const std::string& section, const std::string& key) const;
  void Write(const std::string& section, const std::string& key, const std::string& value);
  bool Erase(const std::string& section, const std::string& key);
  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(const std::string& section) const;

 private:
  struct Line {
    std::string key, value, raw;
    bool isPair = false;
  };
  struct Section {
    std::string name;
    std::vector<Line> lines;
  };
  Section* Find(const std::string& name);
  const Section* Find(const std::string& name) const;
  std::vector<Line> FHead;  // lines before the first section
  std::vector<Section> FSections;
};

/// Reads and rewrites an INI file on disk: every call opens the file anew;
/// writes go through a temporary file and rename under an flock on "<file>.lock",
/// so separate copies of this code in one or several processes lose nothing.
namespace IniStore {
TIniFile Load(const std::string& path);
/// Ensures the file exists (folders and an empty file are created).
void Touch(const std::string& path);
/// Re-reads the file under the lock, applies change and writes it back.
bool Update(const std::string& path, const std::function<void(TIniFile&)>& change);
}  // namespace IniStore
