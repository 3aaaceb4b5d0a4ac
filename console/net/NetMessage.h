#pragma once
// TNetMessage: a reference-counted message for a mailbox. An undeliverable message is
// discarded (Discard releases what it carries) and disposed.
#include <atomic>
#include <cstdint>
#include <string>

#include "base/SuperObjectEx.h"

namespace corlane {

class TNetMessage {
 public:
  /// Created holding one reference.
  TNetMessage();
  TNetMessage(const TNetMessage&) = delete;
  TNetMessage& operator=(const TNetMessage&) = delete;

  /// Atomic. Any thread.
  TNetMessage* AddRef();
  /// Releases one reference; destroys the message at 0 (never delete it). Nil-safe. Any thread.
  static void Dispose(TNetMessage* Msg);
  void Release() { Dispose(this); }
  /// Called instead of delivery; releases what the message carries (a socket, a packet).
  virtual void Discard() {}

  const std::string& From() const { return FFrom; }
  void SetFrom(std::string v) { FFrom = std::move(v); }

  /// Messages alive in the process (for leak checks). Any thread.
  static int64_t LiveCount();

 protected:
  virtual ~TNetMessage();

 private:
  std::atomic<int32_t> FRefCnt{1};
  std::string FFrom;
};

/// Message 3: a JSON value.
class TNetMessageSuperObject : public TNetMessage {
 public:
  explicit TNetMessageSuperObject(TJson AValue) : Value(std::move(AValue)) {}
  TJson Value;
};

}  // namespace corlane
