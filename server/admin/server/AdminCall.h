#pragma once
// TAdminCall: one administration request as its handler sees it.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/SuperObjectEx.h"
#include "data/AdminEnv.h"
#include "packet/IMPacket.h"
#include "sys/SharedMemory.h"

struct TAdminCall {
  TIMPacket* Request = nullptr;
  TManagerScope Scope;

  const TJson& Heads() const {
    static const TJson kEmpty = TJson::object();
    const TJson* h = Request->HeadsObject();
    return h ? *h : kEmpty;
  }
  /// A head as text (missing: empty).
  std::string Text(const char* Name) const { return JsonText(Heads(), Name); }
  /// A head as integer (missing or not a number: 0).
  int32_t Int(const char* Name) const { return JsonInt(Heads(), Name, 0); }
  /// The request's content (empty when it has none).
  std::string_view Content() const { return Request->HasContent() ? Request->Content()->View() : std::string_view(); }
};
