#pragma once
// A test with the library bound as the server binds it, from the program's own folder,
// with a fresh config.ini and, when asked, a fresh database of the private MariaDB.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "TessaloyHost.h"
#include "TestDb.h"
#include "TestKeys.h"
#include "config/PubConfiger.h"
#include "tessaloy/TessaloyBinding.h"

class ProviderTest : public testing::Test {
 protected:
  void SetUp() override {
    FFolder = HostFolder();
    InstallTestKeys(FFolder);
    std::error_code ec;
    std::filesystem::remove(FFolder + "config.ini", ec);
    std::filesystem::remove(FFolder + "db.ini", ec);
  }
  void TearDown() override { FBinding.Unload(); }

  /// A fresh database named after the test, with db.ini pointing at it.
  void UseDatabase() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    FDatabase = "p_";
    for (char c : std::string(info->test_suite_name()) + "_" + info->name())
      FDatabase += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
    FDatabase = FDatabase.substr(0, 60);
    CreateTestDatabase(FDatabase);
    WriteTestDbIni(FFolder + "db.ini", FDatabase);
  }
  void Sql(const std::string& sql) { RunTestSql(FDatabase, sql); }
  void Load() { FBinding.Load(FFolder); }
  void Reload() {
    FBinding.Unload();
    FBinding.Load(FFolder);
  }
  void SetConfig(const std::string& section, const std::string& key, int value) { PubConfiger().SetInteger(section, key, value); }
  void SetConfig(const std::string& section, const std::string& key, const std::string& value) {
    PubConfiger().SetString(section, key, value);
  }

  std::string FFolder;
  std::string FDatabase;
  TTessaloyBinding FBinding;
};
