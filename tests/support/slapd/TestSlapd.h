#pragma once
// A private slapd for a test: a tiny directory built with slapadd in a temporary folder,
// served on 127.0.0.1 on a free port, stopped on destruction.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct TTestSlapdUser {
  std::string Uid;       // any text; escaped into the entry's DN
  std::string Password;  // stored as it is (simple bind compares it)
};

class TTestSlapd {
 public:
  static constexpr const char* kSuffix = "dc=orv,dc=test";
  static constexpr const char* kPeople = "ou=people,dc=orv,dc=test";

  /// Builds the directory with the users under kPeople and starts slapd; throws with slapd's
  /// report when it cannot (and leaves nothing behind).
  explicit TTestSlapd(const std::vector<TTestSlapdUser>& users);
  ~TTestSlapd();
  TTestSlapd(const TTestSlapd&) = delete;
  TTestSlapd& operator=(const TTestSlapd&) = delete;

  /// "127.0.0.1:<port>".
  std::string Address() const;
  uint16_t Port() const { return FPort; }
  /// Stops slapd now (the address then refuses connections).
  void Stop();

 private:
  /// Starts slapd on a free port; false when it ended at once (its log says why).
  bool Start();
  std::string FFolder;
  uint16_t FPort = 0;
  pid_t FPid = -1;
};
