#pragma once
// The answer forms of the administration commands.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/SuperObjectEx.h"
#include "packet/IMPacket.h"
#include "sys/RefCounted.h"

/// E request back with "result"; N empty command with "result"; S stream; L ResponseNo
/// only; J request back with a JSON object as content; None no answer.
enum class TAnswerKind { E, N, S, L, J, None };

/// Stream answers above this size go zlib-compressed.
constexpr size_t kPlainStreamLimit = 1024;

/// Heads that hold a password or a password digest ("password", "PassWord", "ps", "oldps",
/// "newps", "msnps", "pw"; any case): answers that echo the request's heads leave them out.
bool IsSecretHead(std::string_view Name);
/// E: the request's command and heads (no content) plus "result".
TRef<TIMPacket> MakeEAnswer(TIMPacket* Request, const TJson& Result);
/// N: empty command, the request's "Request-Session" and "result" (text).
TRef<TIMPacket> MakeNAnswer(TIMPacket* Request, const std::string& Result);
/// "Response" with "ResponseNo", the request's transaction and session, Bytes as content.
TRef<TIMPacket> MakeResponse(TIMPacket* Request, int32_t ResponseNo, std::string_view Bytes = {});
/// As MakeResponse, the content as a zlib stream (level 1) marked "ZIP".
TRef<TIMPacket> MakeZipResponse(TIMPacket* Request, int32_t ResponseNo, std::string_view Bytes);
/// ResponseNo 200; plain up to kPlainStreamLimit bytes, else zipped.
TRef<TIMPacket> MakeStreamResponse(TIMPacket* Request, std::string_view Bytes);
/// J: the request back, Object's pure-ASCII JSON appended to its content (none: unchanged).
TRef<TIMPacket> MakeJAnswer(TIMPacket* Request, const TJson* Object);
/// The refusal or error answer of a command of that kind ("result" Text; -1 for S and L).
TRef<TIMPacket> MakeRefusal(TAnswerKind Kind, TIMPacket* Request, const std::string& Text);
/// Level-1 zlib stream (RFC 1950) of Bytes.
std::string ZipFast(std::string_view Bytes);
