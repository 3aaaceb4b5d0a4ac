#pragma once
// A page for the request tests: a QObject that owns a task and keeps what OnHttpOver brought.
#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "console/net/IMHttpTask.h"
#include "console/net/IMPacket.h"
#include "sys/RefCounted.h"
#include "sys/SharedMemory.h"

namespace corlane {

class TTestPage : public QObject {
 public:
  TTestPage() : Task(new TIMHttpTask(this)) {
    QObject::connect(Task, &TIMHttpTask::OnHttpOver, this, [this](TIMHttpTask*, TIMPacket* p) {
      Answers.push_back(TRef<TIMPacket>::Share(p));
      if (OnAnswer) OnAnswer(p);
    });
  }
  /// A request packet with heads; the page's own reference is released after the call.
  void Send(const std::string& Cmd, TJson Heads, int Port, int Timeout = 30000, const std::string& Content = {}) {
    auto* p = new TIMPacket();
    p->SetCmd(Cmd);
    p->SetHeads(std::move(Heads));
    if (!Content.empty()) p->Content()->Write(Content);
    Task->Request("127.0.0.1", Port, p, Timeout);
    p->Release();
  }
  TIMPacket* Last() const { return Answers.empty() ? nullptr : Answers.back().get(); }

  TIMHttpTask* Task;
  std::vector<TRef<TIMPacket>> Answers;  // nil entries for failures
  std::function<void(TIMPacket*)> OnAnswer;
};

}  // namespace corlane
