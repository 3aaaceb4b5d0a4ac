/*
 * Takes a connection through the main server's opening exchange. Connect reads the greeting, Login
 * answers its challenge and stores UserId, and Register sends that id. The order matters: CCode
 * and the login ticket are computed from Challenge, and REG carries whatever UserId holds.
 */
#include "ImClient.h"

#include "base/Digest.h"
#include "base/KeyStore.h"
#include "base/StringCipher.h"

std::unique_ptr<TImClient> TImClient::Connect(int Port) {
  auto c = std::make_unique<TImClient>();
  c->Peer = TTextPacketClient::Connect(Port);
  if (!c->Peer) return nullptr;
  auto cfg = c->Peer->ReadPacket();
  // The greeting has a fixed order, IMConfig and then Challenge; another packet in either place
  // gives nil.
  if (!cfg || cfg->Cmd != "IMConfig") return nullptr;
  c->Config = cfg->Heads;
  auto ch = c->Peer->ReadPacket();
  if (!ch || ch->Cmd != "Challenge") return nullptr;
  c->Challenge = JsonText(ch->Heads, "ChallengeCode");
  c->ServerName = JsonText(ch->Heads, "ServerName");
  return c;
}

std::string TImClient::CCode() const { return MD5String(EncryptString(Challenge, KeyStore().Require(Keys::ClientKeyText))); }

void TImClient::SendLogin(const std::string& User, const std::string& Password, const std::string& CCodeText) {
  // The ticket hashes the password's MD5 together with the challenge, so it changes with each
  // challenge and the password itself is not sent.
  Peer->SendPacket("LOGIN", TJson{{"LoginDevice", 0},
                                  {"CCode", CCodeText},
                                  {"UserName", User},
                                  {"Ticket", MD5String(MD5String(Password) + Challenge)},
                                  {"CompanyID", 1}});
}

int32_t TImClient::Login(const std::string& User, const std::string& Password) {
  SendLogin(User, Password, CCode());
  auto r = Peer->ReadPacketOf("LOGINRSP");
  if (!r) return -2;
  // An answer without an Error value counts as refused, because the default is -1.
  if (JsonInt(r->Heads, "Error", -1) != 0) return -1;
  UserId = JsonInt(r->Heads, "UserId", -1);
  return UserId;
}

int32_t TImClient::Register(int32_t* Wait) {
  Peer->SendPacket("REG", TJson{{"UserName", std::to_string(UserId)}, {"Version", "1.0"}});
  auto r = Peer->ReadPacketOf("REGRSP");
  if (!r) return -2;
  // Wait is written only when an answer came; after -2 the caller's variable is unchanged.
  if (Wait) *Wait = JsonInt(r->Heads, "Wait", 0);
  return JsonInt(r->Heads, "Error", -1);
}

bool TImClient::LoginAndRegister(const std::string& User, const std::string& Password) {
  // Both failure codes of Login are negative, so REG is not sent after a failed login.
  return Login(User, Password) > 0 && Register() == 0;
}

bool TImClient::RoundTrip() {
  Peer->SendPacket("HEAT", NewJsonObject());
  return Peer->ReadPacketOf("EMP_OTCNTUPT").has_value();
}

void TImClient::SendMsg(const TJson& Heads, const std::string& Content) { Peer->SendPacket("MSG", Heads, Content); }

std::string TImClient::Ticket(const std::string& Key, int Sn) { return MD5String(Key + std::to_string(Sn)); }
