#pragma once
// The system message on the router: how the administration data server hands one to the
// message service, and what each receiver gets.
namespace SysMsgWire {
/// To "SystemMessageServer", from a service (never a user): heads "_MSGID" (a new id) and
/// "Request-Session"; content the message object's JSON text, whose "MessageReceiverGroup"
/// lists the receivers' user ids.
inline constexpr const char* kSend = "SysMsgSend";
/// The answer: "_MSGID", "Result" (1 taken, 0 refused) and "Request-Session" copied.
inline constexpr const char* kSendRsp = "SysMsgSendRsp";
/// What each receiver gets, as the content of a "MSG" from "SystemMessageServer" (confirmed with
/// "MsgConfirm") or in its "GetOfflineMsg" pick-up: heads "_MSGID"; content the message
/// object without "MessageReceiverGroup".
inline constexpr const char* kNotice = "SysMsgNty";
}  // namespace SysMsgWire
