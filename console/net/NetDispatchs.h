#pragma once
// Declarations shared across the console runtime: socket kinds, the socket-accept event and
// its main-thread dispatch, the transaction kind.
#include <string>

#include "console/net/NetEventDispatch.h"
#include "net/NetConsts.h"
#include "packet/TransactionType.h"

namespace corlane {

/// Delivers a new socket (or -1) to its owner on the main thread, with an empty Context.
class TNetOnSocketAcceptDispatch : public TNetEventDispatch {
 public:
  TNetOnSocketAcceptDispatch(int S, TNetSocketType SType, void* Sender, TOnSocketAccept Notify)
      : FS(S), FSType(SType), FSender(Sender), FNotify(std::move(Notify)) {}
  void Execute() override {
    if (FNotify) FNotify(FSender, FS, FSType, std::string());
  }

 private:
  int FS;
  TNetSocketType FSType;
  void* FSender;
  TOnSocketAccept FNotify;
};

}  // namespace corlane
