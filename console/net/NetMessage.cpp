/*
 * Counts the references to a message and deletes it when the last one is released, while a
 * process-wide counter tracks how many messages exist.
 */
#include "console/net/NetMessage.h"

#include <cstdio>
#include <cstdlib>

#include "log/SysLog.h"

namespace corlane {

namespace {
std::atomic<int64_t> GLiveMessages{0};
}

TNetMessage::TNetMessage() { GLiveMessages.fetch_add(1); }

TNetMessage::~TNetMessage() {
  if (FRefCnt.load() != 0)
    SysLog().LogByTime("Exception.Create ERROR:TNetMessage.BeforeDestruction RefCnt<>0 ,Please Use Dipose to destroy message! ");
  GLiveMessages.fetch_sub(1);
}

TNetMessage* TNetMessage::AddRef() {
  FRefCnt.fetch_add(1, std::memory_order_relaxed);
  return this;
}

void TNetMessage::Dispose(TNetMessage* Msg) {
  if (!Msg) return;
  // The acquire-release order makes writes done by other threads before their own release visible
  // to the thread that runs the destructor.
  const int32_t n = Msg->FRefCnt.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n < 0) {
    std::fprintf(stderr, "TNetMessage.Dispose: reference count below zero\n");
    std::abort();
  }
  if (n == 0) delete Msg;
}

int64_t TNetMessage::LiveCount() { return GLiveMessages.load(); }

}  // namespace corlane
