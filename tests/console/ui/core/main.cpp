// The main of the console's core tests, as QTEST_GUILESS_MAIN makes each test's: a
// QCoreApplication, then QTest::qExec of the class that the first argument names, with the other
// arguments (-v2, function names, ...); every class in turn when the first argument names none
// (there is none, or it is an option).
#include <QCoreApplication>
#include <QtTest>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "CoreTestRegistry.h"

namespace corlane::coretests {
namespace {

struct TEntry {
  const char* File;
  TMakeTest Make;
};

std::map<std::string, TEntry>& Tests() {
  static std::map<std::string, TEntry> T;
  return T;
}

int Run(const TEntry& E, int argc, char** argv) {
  std::unique_ptr<QObject> Test = E.Make();
  QTest::setMainSourcePath(E.File, QT_TESTCASE_BUILDDIR);
  return QTest::qExec(Test.get(), argc, argv);
}

}  // namespace

bool RegisterTest(const char* Name, const char* File, TMakeTest Make) {
  if (!Tests().emplace(Name, TEntry{File, Make}).second) {
    std::fprintf(stderr, "console_core_tests: the test class %s is registered twice\n", Name);
    std::abort();
  }
  return true;
}

}  // namespace corlane::coretests

int main(int argc, char* argv[]) {
  using namespace corlane::coretests;
  QCoreApplication App(argc, argv);
  App.setAttribute(Qt::AA_Use96Dpi, true);
  if (argc < 2 || argv[1][0] == '-') {
    int Failed = 0;
    for (const auto& [Name, E] : Tests()) {
      Failed += Run(E, argc, argv);
    }
    return Failed > 127 ? 127 : Failed;
  }
  const auto It = Tests().find(argv[1]);
  if (It == Tests().end()) {
    std::fprintf(stderr, "%s: no test class %s; the classes are:\n", argv[0], argv[1]);
    for (const auto& [Name, E] : Tests()) {
      std::fprintf(stderr, "  %s\n", Name.c_str());
    }
    return 2;
  }
  std::vector<char*> Args{argv[0]};
  Args.insert(Args.end(), argv + 2, argv + argc);
  return Run(It->second, static_cast<int>(Args.size()), Args.data());
}
