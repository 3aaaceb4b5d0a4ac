#pragma once
// TTestAgent: a router agent of a test (the part a main server plays), recording its events.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "MessageBox.h"
#include "link/IMRouterAgent.h"

class TSvrCompletionPortEngine;

class TTestAgent {
 public:
  struct TRegister {
    std::string Name, Guid;
    bool Ok;
    int32_t Wait;
  };
  /// Joins the router at 127.0.0.1:RouterPort as agent Name, on the environment's shared
  /// engine unless another is given.
  TTestAgent(int RouterPort, const std::string& Name, TSvrCompletionPortEngine* Engine = nullptr);

  bool WaitActive(int Ms = 10000);
  size_t RegisterCount();
  TRegister LastRegister();
  size_t ForceOffLineCount();
  /// Registers Name and waits for the router's answer.
  std::optional<TRegister> Register(const std::string& Name, const std::string& Version = {});
  bool Send(const std::string& From, const std::string& Content, const TStringArray& Bodys, const TStringArray& Groups = {},
            int32_t Flag = 0);

  TMessageBox Box;
  std::mutex Lock;
  std::vector<TRegister> Registers;
  std::vector<std::pair<std::string, std::string>> ForceOffLines;
  std::vector<TStringArray> Overdue;
  // Last: destroyed first, so no event reaches the records after them.
  std::unique_ptr<TIMRouterAgent> Agent;
};
