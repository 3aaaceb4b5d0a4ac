#pragma once
// The two lines that open a text packet: "CMD LEN" and the heads, each ending in CR LF.
#include <cstdint>
#include <string>

#include "base/SuperObjectEx.h"

/// "Cmd LEN\r\nHEADS\r\n" for a packet whose content is sent separately ("{}" for nil heads).
std::string FormatPacketHead(const std::string& Cmd, const TJson* Heads, int64_t ContentLength);
