#pragma once
// The socket callback of an acceptor or a connector, through its owner's gate: each new
// socket reaches the owner while the gate is open, and is closed when the gate is shut.
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>

#include "net/NetConsts.h"
#include "net/SvrNetAcceptor.h"
#include "sys/OwnerGate.h"

/// A TOnSocketAccept that runs Fn(owner, S, Context) through Gate. Any thread.
template <class TOwner, class F>
TOnSocketAccept GateSocket(const std::shared_ptr<TOwnerGate<TOwner>>& Gate, F Fn) {
  return [gate = Gate, Fn = std::move(Fn)](void*, int S, TNetSocketType, const std::string& Context) {
    if (!gate->With([&](TOwner& o) { Fn(o, S, Context); }) && S >= 0) CloseAccepted(S);
  };
}
