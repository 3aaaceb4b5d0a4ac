/*
 * Runs a suite's set-up under a reporter that catches gtest failures, and gathers them with an
 * escaped exception into one text. Run fills the flag and the text; Ready only reads them, so each
 * test can repeat the same failure.
 */
#include "SuiteSetUp.h"

#include <gtest/gtest-spi.h>

#include <exception>

void TSuiteSetUp::Run(const std::function<void()>& Body) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter catcher(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    try {
      Body();
    } catch (const std::exception& e) {
      FFailed = true;
      FFailure += std::string("exception: ") + e.what() + "\n";
    } catch (...) {
      FFailed = true;
      FFailure += "an exception that is no std::exception\n";
    }
  }
  // The catcher's scope has ended, so gtest's own reporter is back before the results are read.
  for (int i = 0; i < results.size(); ++i) {
    const ::testing::TestPartResult& r = results.GetTestPartResult(i);
    if (!r.failed()) continue;
    FFailed = true;
    FFailure +=
        std::string(r.file_name() ? r.file_name() : "?") + ":" + std::to_string(r.line_number()) + ": " + r.message() + "\n";
  }
}

::testing::AssertionResult TSuiteSetUp::Ready() const {
  if (!FFailed) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the suite's set-up failed:\n" << FFailure;
}
