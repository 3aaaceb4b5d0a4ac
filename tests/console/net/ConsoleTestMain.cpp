// main() of the console's tests: the QCoreApplication first (its thread is the main thread of
// the runtime), a folder of their own for the log and config.ini, then GoogleTest.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "TestSupport.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  TempDir folder;
  InstallTestKeys(folder.path());
  return RUN_ALL_TESTS();
}
