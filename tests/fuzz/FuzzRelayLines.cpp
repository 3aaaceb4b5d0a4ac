// Relay lines: any bytes give a known command with its JSON object, or none.
#include <cstddef>
#include <cstdint>
#include <string>

#include "relay/IMRelayServer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TJson j;
  const std::string cmd = TRelayServer::LineCommand(std::string(reinterpret_cast<const char*>(Data), Size), j);
  if (!cmd.empty() && (!j.is_object() || JsonText(j, "cmd") != cmd)) __builtin_trap();
  return 0;
}
