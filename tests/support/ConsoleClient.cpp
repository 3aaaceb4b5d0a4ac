/*
 * Sends console requests as text packets and turns the replies into TConsoleAnswer values. LogIn
 * stores the token of its answer and Send adds it to later heads, so LogIn comes before requests
 * that need a session. Ask takes the next packet as the answer without matching it to the request.
 */
#include "ConsoleClient.h"

#include "Sockets.h"
#include "base/Digest.h"
#include "base/KeyStore.h"
#include "base/StringCipher.h"
#include "base/ZipContent.h"

std::string TConsoleAnswer::Body() const {
  if (JsonText(Heads, "Content-Encoding") != "ZIP") return Content;
  std::string out;
  // The inflated size is bounded by 64 << 20, which is 67,108,864 bytes.
  if (!UnzipBytesBounded(Content, 64 << 20, out)) return {};
  return out;
}

TConsoleClient::TConsoleClient(int Port) : TTextPacketClient(ConnectTcp(Port)) { TimeoutMs = 30000; }

bool TConsoleClient::Send(const std::string& Cmd, TJson Heads, const std::string& Content) {
  // A Token already in the heads wins, so a caller can send a different one.
  if (!Token.empty() && !Heads.contains("Token")) Heads["Token"] = Token;
  return SendPacket(Cmd, Heads, Content);
}

TConsoleAnswer TConsoleClient::Read() {
  TConsoleAnswer a;
  auto p = ReadPacket();
  if (!p) return a;
  static_cast<TTextPacket&>(a) = std::move(*p);
  a.Ok = true;
  return a;
}

TConsoleAnswer TConsoleClient::Ask(const std::string& Cmd, TJson Heads, const std::string& Content) {
  Send(Cmd, std::move(Heads), Content);
  return Read();
}

TJson TConsoleClient::LogInHeads(const std::string& User, const std::string& Password, int Company) {
  return {{"UserName", User},
          {"CompanyID", Company},
          {"PassWord", EncryptString(MD5String(Password), KeyStore().Require(Keys::ConsoleLoginKeyText))}};
}

TConsoleAnswer TConsoleClient::LogIn(const std::string& User, const std::string& Password, int Company) {
  TConsoleAnswer a = Ask("LogIn", LogInHeads(User, Password, Company));
  Token = JsonText(a.Heads, "Token");
  return a;
}
