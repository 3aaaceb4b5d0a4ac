/*
 * Gives each test a database named after itself and a pool of connections to it. The order in
 * SetUp matters: the database must exist before the pool is used, and the pool takes its options
 * from the ini file written just before it.
 */
#pragma once
// A fresh database of the private server per test, with db.ini and keys.ini in a temp folder.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>

#include "TempDir.h"
#include "TestDb.h"
#include "TestKeys.h"
#include "db/ConnectionPool.h"

class DbTest : public testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("DB_HOST");
    InstallTestKeys(FDir.path());
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    FDatabase = "t_";
    for (char c : std::string(info->test_suite_name()) + "_" + info->name()) {
      FDatabase += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
    }
    // The cut counts the t_ prefix, so two tests whose names agree up to there share one database
    // name.
    FDatabase = FDatabase.substr(0, 60);
    CreateTestDatabase(FDatabase);
    FDbIni = WriteTestDbIni(FDir.file("db.ini"), FDatabase);
    FPool = std::make_unique<TConnectionPool>(TDbIniOptions::Server(FDbIni));
  }
  void TearDown() override { ::unsetenv("DB_HOST"); }

  TempDir FDir;
  std::string FDatabase;
  std::string FDbIni;
  std::unique_ptr<TConnectionPool> FPool;
};
