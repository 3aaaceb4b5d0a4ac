#pragma once
// The text wire format: command line, heads line, counted content.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/SuperObjectEx.h"
#include "packet/PacketHeadLine.h"

class TIMPacket;
class TSharedMemory;

/// Longest command line, its CR LF included.
constexpr int32_t kMaxCommandLineLength = 512;

/// Splits "CMD LEN" (without CR LF): a non-empty command before the first space, then a length
/// of 1 to 10 ASCII digits not above 2^31-1. False for anything else.
bool ParseCommandLine(std::string_view line, std::string& cmd, int32_t& length);

/// A whole packet held in Stream from its start, content exactly the rest; nullptr when the
/// command line or heads are malformed (heads must be a JSON object) or the rest is not the length.
/// The caller owns the returned reference.
TIMPacket* StreamToPacket(TSharedMemory& Stream);
TIMPacket* StringToPacket(std::string_view Text);
