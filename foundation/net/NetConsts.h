#pragma once
// Socket kinds and the event that hands new sockets to their owners.
#include <cstdint>
#include <functional>
#include <string>

enum class TNetSocketType { tcp, udt };

/// S is the socket handle, or -1 for a failed connection attempt.
using TOnSocketAccept = std::function<void(void* sender, int S, TNetSocketType stype, const std::string& Context)>;

/// RetryTimeOut of a connector that tries once and reports failure as S = -1.
inline constexpr int32_t INFINITE = -1;
