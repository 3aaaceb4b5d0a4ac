#pragma once
// TImClient: a raw client of the main IM server: the greeting, LOGIN and REG, messages.
#include <cstdint>
#include <memory>
#include <string>

#include "TextPacketClient.h"

class TImClient {
 public:
  /// Connects and reads the greeting ("IMConfig", "Challenge"); nil when either is missing.
  static std::unique_ptr<TImClient> Connect(int Port);

  /// The client code the server expects for this connection's challenge.
  std::string CCode() const;
  void SendLogin(const std::string& User, const std::string& Password, const std::string& CCodeText);
  /// LOGIN and its answer: the user id, -1 when refused, -2 when no answer came.
  int32_t Login(const std::string& User, const std::string& Password);
  /// REG and its answer: the "Error" value (and "Wait"), -2 when no answer came.
  int32_t Register(int32_t* Wait = nullptr);
  bool LoginAndRegister(const std::string& User, const std::string& Password);
  /// A HEAT round trip: everything sent before has been handled by the server.
  bool RoundTrip();
  void SendMsg(const TJson& Heads, const std::string& Content);
  /// Ticket for sequence number Sn from the login key.
  static std::string Ticket(const std::string& Key, int Sn);

  std::unique_ptr<TTextPacketClient> Peer;
  TJson Config;
  std::string Challenge, ServerName;
  int32_t UserId = -1;
};
