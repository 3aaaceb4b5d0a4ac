#pragma once
// The console's accessors of well-known heads, beside the shared helpers of packet/IMHeads.h.
#include <cstdint>
#include <string>

#include "packet/IMHeads.h"

namespace corlane {

/// The "Content-Encoding" text.
std::string GetContentEncoding(const TJson& Heads);
/// The Boolean "Auto-Decompress" of "Request-Session"; true when the object or member is missing.
bool GetAutoDecompress(const TJson& Heads);
/// An integer member of the "Request-Session" object, created when missing.
void PutRequestSessionInt(TJson& Heads, const std::string& Name, int32_t Value);
/// That member as an integer; 0 when the object or member is missing.
int32_t GetRequestSessionInt(const TJson& Heads, const std::string& Name);
/// The text "PktCntStrmId" of "Request-Session".
std::string GetPktCntStrmId(const TJson& Heads);
/// "host:port", the label a request connection is pooled under.
std::string HostPortLabel(const std::string& Host, int Port);

}  // namespace corlane
