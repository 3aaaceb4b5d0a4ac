/*
 * Wraps a router agent so that a test can act through it and check its events afterwards.
 * Callbacks append to the vectors under Lock, while messages go to Box, which has its own lock.
 * Register joins both sides: it sends a request and waits for the callback to record an answer.
 */
#include "TestAgent.h"

#include "TestEnvironment.h"
#include "WaitFor.h"
#include "sys/RefCounted.h"
#include "sys/SharedMemory.h"

TTestAgent::TTestAgent(int RouterPort, const std::string& Name, TSvrCompletionPortEngine* Engine) {
  Agent = std::make_unique<TIMRouterAgent>(Engine ? *Engine : TestEngine());
  Agent->SetRouterHost("127.0.0.1");
  Agent->SetRouterPort(RouterPort);
  Agent->SetAgentName(Name);
  // All handlers are set before Run, so no early event is missed.
  Agent->OnPacket = Box.Handler();
  Agent->OnAgentBodyRegister = [this](TIMRouterAgent*, const std::string& n, const std::string& guid, bool ok, int32_t wait) {
    std::lock_guard g(Lock);
    Registers.push_back({n, guid, ok, wait});
  };
  Agent->OnAgentBodyForceOffLine = [this](TIMRouterAgent*, const std::string& body, const std::string& ip) {
    std::lock_guard g(Lock);
    ForceOffLines.emplace_back(body, ip);
  };
  Agent->OnAgentBodyOverdue = [this](TIMRouterAgent*, const TStringArray& names) {
    std::lock_guard g(Lock);
    Overdue.push_back(names);
  };
  Agent->Run();
}

bool TTestAgent::WaitActive(int Ms) {
  return WaitFor([&] { return Agent->Active(); }, Ms);
}

size_t TTestAgent::RegisterCount() {
  std::lock_guard g(Lock);
  return Registers.size();
}

TTestAgent::TRegister TTestAgent::LastRegister() {
  std::lock_guard g(Lock);
  // Needs at least one recorded answer; back() on an empty vector is undefined.
  return Registers.back();
}

size_t TTestAgent::ForceOffLineCount() {
  std::lock_guard g(Lock);
  return ForceOffLines.size();
}

std::optional<TTestAgent::TRegister> TTestAgent::Register(const std::string& Name, const std::string& Version) {
  // Counted before the request goes out, so an answer that arrives before the wait begins still
  // counts. Any new answer ends the wait and the latest is returned, so registrations must not
  // overlap.
  const size_t before = RegisterCount();
  Agent->RegisterBody(Name, "{GUID-" + Name + "}", "10.0.0.1", Version);
  if (!WaitFor([&] { return RegisterCount() > before; })) return std::nullopt;
  return LastRegister();
}

bool TTestAgent::Send(const std::string& From, const std::string& Content, const TStringArray& Bodys, const TStringArray& Groups,
                      int32_t Flag) {
  TRef<TSharedMemory> m = TRef<TSharedMemory>::Adopt(NewSharedMemory(Content));
  return Agent->SendMessage(m.get(), From, Bodys, Groups, Flag, 0);
}
