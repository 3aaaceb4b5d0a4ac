#pragma once
// TPubConfiger: typed reads and writes of config.ini that write missing defaults back.
#include <string>

using TDateTime = double;

class TPubConfiger {
 public:
  TPubConfiger() = default;
  /// FConfigFile, or config.ini in the program's folder when empty.
  std::string ConfigFile() const;
  void SetConfigFile(const std::string& path) { FConfigFile = path; }

  int GetInteger(const std::string& Section, const std::string& Ident, int Def);
  std::string GetString(const std::string& Section, const std::string& Ident, const std::string& Def, bool encrypt = false,
                        const std::string& key = {});
  double GetFloat(const std::string& Section, const std::string& Ident, double Def);
  bool GetBoolean(const std::string& Section, const std::string& Ident, bool Def);
  TDateTime GetDateTime(const std::string& Section, const std::string& Ident, TDateTime Def);

  void SetInteger(const std::string& Section, const std::string& Ident, int val);
  void SetString(const std::string& Section, const std::string& Ident, const std::string& val, bool encrypt = false,
                 const std::string& key = {});
  void SetFloat(const std::string& Section, const std::string& Ident, double val);
  void Setboolean(const std::string& Section, const std::string& Ident, bool val);
  void SetDateTime(const std::string& Section, const std::string& Ident, TDateTime val);

 private:
  std::string FConfigFile;
};

/// The process's configuration (config.ini beside the program unless set).
TPubConfiger& PubConfiger();
