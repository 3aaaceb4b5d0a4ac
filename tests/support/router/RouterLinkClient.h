#pragma once
// TRouterLinkClient: a raw router-link client that plays the key handshake and the login by
// hand over binary frames.
#include <optional>
#include <string>

#include "FrameClient.h"
#include "records/IMRouterProtocol.h"

class TRouterLinkClient : public TFrameClient {
 public:
  /// Connects to 127.0.0.1:Port (Connected() tells whether it did).
  explicit TRouterLinkClient(int Port);

  /// Reads the key query and answers it as Type/Name in Groups; Ticket nullopt: the right
  /// ticket. The key asked about, empty when no query came.
  std::string AnswerKey(const std::string& Type, const std::string& Name, const std::string& Groups = {},
                        std::optional<std::string> Ticket = std::nullopt);
  /// Logs in; the login result.
  std::optional<TCMDS2SLoginResult> Login(const std::string& Type, const std::string& Name, const std::string& Groups = {});
  bool SendMessage(const TCMDRouterMessage& Msg, const std::string& Content);
};
