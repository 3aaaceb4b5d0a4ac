#pragma once
// TReceivePump: the receive side the text and the binary packet connections share. One receive
// buffer, sized for each read; the bytes of the last read the parser has not taken yet; and
// the loop that runs the parser over them. Reads asked for inside the events (a handler asking
// for the next packet, a receive that completes at once) make the loop go round again instead
// of recursing. Worker only.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

class TReceivePump {
 public:
  /// Once(), and again while a call made inside it asked for a round and Closing() is false; a
  /// call made inside only asks. An exception of Once goes to Failed.
  template <class FOnce, class FClosing, class FFailed>
  void Run(FOnce&& Once, FClosing&& Closing, FFailed&& Failed) {
    if (FInPump) {
      FPumpAgain = true;
      return;
    }
    FInPump = true;
    try {
      do {
        FPumpAgain = false;
        Once();
      } while (FPumpAgain && !Closing());
    } catch (const std::exception& e) {
      Failed(e);
    }
    FInPump = false;
  }

  /// A read completed with Count bytes (none for Count <= 0) in the buffer.
  void Received(int32_t Count) {
    FReceiving = false;
    FPendOff = 0;
    FPendLen = Count > 0 ? static_cast<size_t>(Count) : 0;
  }
  /// The buffer for the next read, of Size bytes, which is now under way. Call only when every
  /// byte is taken (the buffer may be replaced).
  uint8_t* BeginRead(int32_t Size) {
    if (FRecvSize != Size) {
      FRecvBuf.reset();
      FRecvBuf = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(Size));
      FRecvSize = Size;
    }
    FReceiving = true;
    return FRecvBuf.get();
  }
  int32_t Size() const { return FRecvSize; }
  bool Receiving() const { return FReceiving; }
  /// The bytes of the last read not taken yet.
  bool Empty() const { return FPendOff == FPendLen; }
  const uint8_t* Data() const { return FRecvBuf.get() + FPendOff; }
  size_t Length() const { return FPendLen - FPendOff; }
  void Take(size_t Count) { FPendOff += Count; }

 private:
  std::unique_ptr<uint8_t[]> FRecvBuf;
  int32_t FRecvSize = 0;
  size_t FPendOff = 0, FPendLen = 0;
  bool FReceiving = false;
  bool FInPump = false, FPumpAgain = false;
};
