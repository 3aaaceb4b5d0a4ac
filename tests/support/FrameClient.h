#pragma once
// TFrameClient: a raw client of the binary frames (the router and presence links), written and
// read by hand: three little-endian 32-bit numbers (command, head length, content length),
// then the head bytes and the content bytes.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "RecordBytes.h"
#include "WireSocket.h"
#include "sys/RefCounted.h"
#include "sys/SharedMemory.h"

/// One binary frame as read from the wire.
struct TFrame {
  int32_t Cmd = 0;
  std::string Head, Content;
  /// The head as a stream for the record readers.
  TRef<TSharedMemory> HeadStream() const;
};

class TFrameClient : public TWireSocket {
 public:
  using TWireSocket::TWireSocket;
  /// A client connected to Host:Port, or nil.
  static std::unique_ptr<TFrameClient> Connect(int Port, const char* Host = "127.0.0.1");

  bool SendFrame(int32_t Cmd, const std::string& Head, const std::string& Content = {});
  /// A frame whose head a record writer fills.
  bool SendRecord(int32_t Cmd, const std::function<void(TSharedMemory&)>& Fill, const std::string& Content = {});
  /// The next frame, or nullopt (time-out or close).
  std::optional<TFrame> ReadFrame(int Ms = -1);
  /// The next frame of command Cmd within Ms, skipping others (keep-alives).
  std::optional<TFrame> ReadFrameOf(int32_t Cmd, int Ms = -1);
};
