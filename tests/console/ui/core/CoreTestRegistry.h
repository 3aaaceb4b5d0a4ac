// The console's core tests share one program (console_core_tests): each file registers its Qt
// Test class by name with ORV_CORE_TEST(Class) in place of QTEST_GUILESS_MAIN(Class), and the
// program's main (main.cpp) runs the class its first argument names.
#pragma once

#include <QObject>
#include <memory>

namespace corlane::coretests {

using TMakeTest = std::unique_ptr<QObject> (*)();

// Adds a class under its name; File is its source (QFINDTESTDATA looks beside it). Returns true,
// for a registration at namespace scope.
bool RegisterTest(const char* Name, const char* File, TMakeTest Make);

}  // namespace corlane::coretests

#define ORV_CORE_TEST(Class)                                                                     \
  namespace {                                                                                    \
  [[maybe_unused]] const bool Class##Registered = ::corlane::coretests::RegisterTest(            \
      #Class, __FILE__, []() -> std::unique_ptr<QObject> { return std::make_unique<Class>(); }); \
  }
