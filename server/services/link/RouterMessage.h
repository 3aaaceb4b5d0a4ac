#pragma once
// The event of a router message (command 1031) arriving on a router link.
#include <cstdint>
#include <functional>
#include <string>

#include "sys/StringObject.h"

class TSharedMemory;

/// Content is the packet's stream (a handler that keeps it takes a reference);
/// ContentType is the message's MessageType.
using TOnRouterMessage = std::function<void(int32_t SysFlag, const std::string& From, const TStringArray& ToBodys,
                                            const TStringArray& ToGroups, TSharedMemory* Content, int32_t ContentType)>;
