// A request as the console's queue sends it (its session inside the heads) and an answer to it
// that carries the same session, for the core tests that feed a core's routes.
#pragma once

#include <string>

#include "console/ui/core/RequestQueue.h"
#include "console/ui/core/StateDispatcher.h"
#include "sys/RefCounted.h"
#include "sys/SharedMemory.h"

namespace corlane::coretests {

struct TExchange {
  TRef<TIMPacket> Request, Answer;
  TExchange(const TRequest& R, const TJson& AnswerHeads, const std::string& Body = {}) {
    TJson h = R.Heads;
    TJson s = R.Session.is_object() ? R.Session : TJson::object();
    s["CurrProcessState"] = R.State;
    h["Request-Session"] = s;
    Request = TRef<TIMPacket>::Adopt(new TIMPacket());
    Request->SetCmd(R.Cmd);
    Request->SetHeads(h);
    Answer = TRef<TIMPacket>::Adopt(new TIMPacket());
    TJson a = AnswerHeads;
    a["Request-Session"] = s;
    Answer->SetHeads(a);
    if (!Body.empty()) {
      auto* content = new TSharedMemory();
      content->Write(Body);
      Answer->SetContent(content);  // adopted
    }
  }
  void To(const TStateDispatcher& D) { D.Dispatch(Answer.get(), Request.get()); }
};

}  // namespace corlane::coretests
