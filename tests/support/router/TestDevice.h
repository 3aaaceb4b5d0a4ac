#pragma once
// TTestDevice: a router device of a test. It keeps every message it receives, reads text
// packets out of them, and can answer from a handler.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MessageBox.h"
#include "base/SuperObjectEx.h"
#include "link/IMRouterDevice.h"

class TIMPacket;
class TSvrCompletionPortEngine;

class TTestDevice {
 public:
  /// Called on the link's engine for each message that holds a text packet (its From set).
  using TTextHandler = std::function<void(TTestDevice& Self, TIMPacket* Packet)>;

  /// Joins the router at 127.0.0.1:RouterPort as Name in Groups, on the environment's shared
  /// engine unless another is given.
  TTestDevice(int RouterPort, const std::string& Name, const TStringArray& Groups = {},
              TSvrCompletionPortEngine* Engine = nullptr, TTextHandler OnText = {});
  /// The same, answering text packets from OnText.
  TTestDevice(int RouterPort, const std::string& Name, TTextHandler OnText, TSvrCompletionPortEngine* Engine = nullptr);

  bool Ready() const { return Device->IsReady(); }
  bool WaitReady(int Ms = 10000);
  /// Content as one router message.
  bool Send(const std::string& Content, const TStringArray& Bodys, const TStringArray& Groups = {}, int32_t Flag = 0);
  /// A text packet to Body.
  bool SendPacket(const std::string& Body, const std::string& Cmd, const TJson& Heads);
  /// The heads of the text packets of Cmd received so far, in arrival order.
  std::vector<TJson> Received(const std::string& Cmd);

  TMessageBox Box;

 private:
  TTextHandler FOnText;  // set before the link runs

 public:
  // Last: destroyed first, so no event reaches the box or the handler after them.
  std::unique_ptr<TIMRouterDevice> Device;
};
