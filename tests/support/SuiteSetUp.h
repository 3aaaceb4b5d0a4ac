#pragma once
// A suite's shared set-up (SetUpTestSuite) that may fail to start its database or server.
// Run through TSuiteSetUp, what went wrong is kept instead of reported once for the suite:
// each test of the suite then fails with it (ASSERT_TRUE(Ready()) in the fixture's SetUp),
// and the suite's tear-down, told by Failed(), undoes only what was made.
//   static void SetUpTestSuite() { Shared.Run([] { ... ASSERT_TRUE(Server->WaitStarted()); }); }
//   void SetUp() override { ASSERT_TRUE(Shared.Ready()); }
#include <gtest/gtest.h>

#include <functional>
#include <string>

class TSuiteSetUp {
 public:
  /// Runs Body on this thread; an exception or a failed assertion inside marks the set-up failed.
  void Run(const std::function<void()>& Body);
  bool Failed() const { return FFailed; }
  /// Success, or a failure that carries what went wrong.
  ::testing::AssertionResult Ready() const;

 private:
  bool FFailed = false;
  std::string FFailure;
};
