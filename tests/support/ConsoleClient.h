#pragma once
// TConsoleClient: a raw client of the administration data server, as the console speaks to it:
// text packets, the session token from "LogIn" carried by every later request.
#include <string>

#include "TextPacketClient.h"

/// One answer; Ok is false when none came (time-out or close).
struct TConsoleAnswer : TTextPacket {
  bool Ok = false;
  std::string Result() const { return JsonText(Heads, "result"); }
  int ResponseNo() const { return JsonInt(Heads, "ResponseNo", -999); }
  /// The content, inflated when its heads say "ZIP" (empty when it does not inflate).
  std::string Body() const;
};

class TConsoleClient : public TTextPacketClient {
 public:
  /// Connects to 127.0.0.1:Port (Connected() tells whether it did); reads wait 30 s.
  explicit TConsoleClient(int Port);

  /// Sends a request; Token is added to heads that carry none.
  bool Send(const std::string& Cmd, TJson Heads, const std::string& Content = {});
  using TTextPacketClient::Send;
  TConsoleAnswer Read();
  TConsoleAnswer Ask(const std::string& Cmd, TJson Heads, const std::string& Content = {});
  /// "LogIn" with the password as the console sends it; keeps the token of the answer.
  TConsoleAnswer LogIn(const std::string& User, const std::string& Password, int Company);

  /// The heads of a "LogIn" request.
  static TJson LogInHeads(const std::string& User, const std::string& Password, int Company);

  std::string Token;
};
