#pragma once
// TWireSocket: a connected blocking socket with a read buffer, the base of the raw clients
// that speak the wire protocols by hand.
#include <chrono>
#include <optional>
#include <string>

class TWireSocket {
 public:
  /// Takes Fd (-1: not connected) and sets TCP_NODELAY on it.
  explicit TWireSocket(int Fd);
  virtual ~TWireSocket();
  TWireSocket(const TWireSocket&) = delete;
  TWireSocket& operator=(const TWireSocket&) = delete;

  bool Connected() const { return FFd >= 0; }
  int Fd() const { return FFd; }
  void Close();
  /// The time a read waits when it is given none (ms).
  int TimeoutMs = 10000;

  /// Sends all of Bytes; false when not all went out.
  bool Send(const std::string& Bytes);
  /// Exactly N bytes, or nullopt on time-out or close.
  std::optional<std::string> Read(size_t N, int Ms = -1);
  /// One line up to CR LF (without it), or nullopt.
  std::optional<std::string> ReadLine(int Ms = -1);
  /// True when the peer closed (end of stream or reset) within Ms; data before it is skipped.
  bool WaitClosed(int Ms = -1);
  /// True when the peer closed within Ms without sending any byte first.
  bool ClosedWithoutData(int Ms = -1);

 protected:
  int Wait(int Ms) const { return Ms < 0 ? TimeoutMs : Ms; }
  /// Reads units with Next (given the time left) until one satisfies Match within Ms.
  template <class TNext, class TMatch>
  auto Skip(TNext Next, TMatch Match, int Ms) -> decltype(Next(0)) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Wait(Ms));
    while (std::chrono::steady_clock::now() < end) {
      auto unit = Next(Wait(Ms));
      if (!unit || Match(*unit)) return unit;
    }
    return std::nullopt;
  }

 private:
  enum class TFill { Data, TimeOut, Closed };
  TFill Fill(int Ms);

  int FFd = -1;
  std::string FBuf;
};
