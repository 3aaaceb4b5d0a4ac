/*
 * Plays the client side of the router login one frame at a time. AnswerKey must come first on a
 * new connection, because Login builds on it and then reads the result frame; SendMessage sends a
 * message record with its content behind it.
 */
#include "RouterLinkClient.h"

#include "Sockets.h"
#include "link/RouterCommands.h"
#include "link/RouterKey.h"

TRouterLinkClient::TRouterLinkClient(int Port) : TFrameClient(ConnectTcp(Port)) {}

std::string TRouterLinkClient::AnswerKey(const std::string& Type, const std::string& Name, const std::string& Groups,
                                         std::optional<std::string> Ticket) {
  auto q = ReadFrameOf(RouterCmd::CMDS2SKeyQuery);
  if (!q) return {};
  TCMDS2SKeyQuery query;
  ReadCMDS2SKeyQuery(*q->HeadStream(), query);
  // A given ticket is sent unchanged, even an empty one, so a test can try a wrong answer.
  TCMDS2SKeyQueryReply r{Ticket ? *Ticket : RouterKeyTicket(query.Key), Type, Name, Groups};
  SendRecord(RouterCmd::CMDS2SKeyQueryReply, [&](TSharedMemory& s) { WriteCMDS2SKeyQueryReply(r, s); });
  return query.Key;
}

std::optional<TCMDS2SLoginResult> TRouterLinkClient::Login(const std::string& Type, const std::string& Name,
                                                           const std::string& Groups) {
  // An empty key means no query was read, so no reply was sent and no result is awaited.
  if (AnswerKey(Type, Name, Groups).empty()) return std::nullopt;
  auto f = ReadFrameOf(RouterCmd::CMDS2SLoginResult);
  if (!f) return std::nullopt;
  TCMDS2SLoginResult res;
  ReadCMDS2SLoginResult(*f->HeadStream(), res);
  return res;
}

bool TRouterLinkClient::SendMessage(const TCMDRouterMessage& Msg, const std::string& Content) {
  return SendRecord(
      RouterCmd::CMDRouterMessage, [&](TSharedMemory& s) { WriteCMDRouterMessage(Msg, s); }, Content);
}
