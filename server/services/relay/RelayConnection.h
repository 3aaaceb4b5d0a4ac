#pragma once
// TRelayConnction: one relay TCP connection: its 8192-byte receive buffer, its state and,
// once paired, its partner.
#include <cstdint>

#include "net/SvrNetIoHandler.h"
#include "sys/RefCounted.h"

enum class TRelayConnectionState { rcsNone, rcsWaitOther, rcsWorking };

class TRelayConnction : public TSvrNetIoHandler {
 public:
  static constexpr int32_t kBufferSize = 8192;

  /// Any thread.
  TRelayConnction(TSvrCompletionPortEngine& AEventEngine, int ASocket, const std::string& Context);

  /// Receives whatever arrives, up to 8192 bytes, into the shared buffer (OnBuffer). Any thread.
  void ReadData() { ReadBufferAny(FSharedBuffer, kBufferSize); }
  /// The receive buffer (a shared buffer's user pointer).
  const uint8_t* SharedBuffer() const { return FSharedBuffer; }

  // Under the relay server's lock.
  TRelayConnectionState State = TRelayConnectionState::rcsNone;
  /// The partner once paired; each side holds one reference on the other until it closes.
  TRef<TRelayConnction> Brother;

 protected:
  ~TRelayConnction() override;

 private:
  uint8_t* FSharedBuffer;
};
