#pragma once
// TTestEnvironment: the process environment of a test program as a gtest environment: keys,
// log and configuration in a temporary folder, the network runtime, and one shared engine.
//   static auto* const kEnv = InstallTestEnvironment();
// Set ORV_TEST_LOG_ECHO to see the log on stdout.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "TempDir.h"

class TNetRuntime;
class TSvrCompletionPortEngine;

struct TTestEnvironmentOptions {
  /// Build the network runtime (tests that build their own runtime say false).
  bool Runtime = true;
  /// The watcher's interval (ms); 0 keeps the engine's default.
  int32_t WatchInterval = 0;
  /// The send-queue bound of the connections (bytes); -1 keeps the engine's default.
  int64_t MaxSendQueueBytes = -1;
};

class TTestEnvironment : public ::testing::Environment {
 public:
  explicit TTestEnvironment(const TTestEnvironmentOptions& Options);
  ~TTestEnvironment() override;
  void SetUp() override;
  /// Ends the shared engine, then drops the runtime (which frees the connections still
  /// watched), then the engine.
  void TearDown() override;

  const std::string& Folder() const { return FDir.path(); }
  /// The shared engine, made on first use. Any thread.
  TSvrCompletionPortEngine& Engine();
  /// The environment installed for this program; raises when there is none.
  static TTestEnvironment& Current();

 private:
  TTestEnvironmentOptions FOptions;
  TempDir FDir;
  std::unique_ptr<TNetRuntime> FRuntime;
  std::mutex FEngineLock;
  std::unique_ptr<TSvrCompletionPortEngine> FEngine;
};

/// Registers the environment with gtest once for the program; a later call returns the
/// same one.
TTestEnvironment* InstallTestEnvironment(const TTestEnvironmentOptions& Options = {});

/// The environment's shared engine.
TSvrCompletionPortEngine& TestEngine();
