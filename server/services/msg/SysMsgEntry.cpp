// The message service's entry for system messages: the message object becomes the notice each
// receiver gets, and goes the way of a "MsgSvrSend" from its sender.
#include <fmt/format.h>

#include "base/SuperObjectEx.h"
#include "base/TextUtils.h"
#include "log/SafeLogText.h"
#include "log/SysLog.h"
#include "msg/ImMessageServer.h"
#include "msg/SysMsgWire.h"
#include "packet/IMHeads.h"
#include "packet/IMPacket.h"
#include "records/NetParser.h"
#include "service_base/imServerEntironment.h"
#include "sys/SharedMemory.h"

namespace {
/// The receivers of the message object, one a line: its positive 32-bit user ids.
std::string ReceiverLines(const TJson& Message, bool& AnyRemote) {
  std::string lines;
  const auto group = Message.find("MessageReceiverGroup");
  if (group == Message.end() || !group->is_array()) return lines;
  for (const TJson& r : *group) {
    // Entries that are no integer are skipped, not treated as an error, so the valid ids beside
    // them still get the message.
    if (!r.is_number_integer()) continue;
    const int64_t id = r.get<int64_t>();
    // Checked on the 64-bit value before use: 2147483648 is dropped here instead of wrapping to a
    // negative id.
    if (id <= 0 || id > INT32_MAX) continue;
    const std::string name = std::to_string(id);
    int32_t domain = -1;
    // The flag only records that a receiver belongs elsewhere; its name is still added below. For
    // ids 7 and 12 the result is "7\r\n12\r\n".
    if (IsDistributed() && !IsLocalDomainName(name, domain)) AnyRemote = true;
    lines += name + "\r\n";
  }
  return lines;
}
}  // namespace

void TImMessageServer::OnSysMsgSend(TIMPacket* Packet) {
  const std::string& from = Packet->From();
  // An all-digit name has the form of a user id, so it counts as a user. Such a sender gets no
  // answer at all, unlike a refused message, which is answered with Result 0.
  if (from.empty() || IsDecimalText(from)) {
    SysLog().LogByTime(fmt::format("TImMessageServer.OnSysMsgSend from [{}] ignored: not a service", SafeLogText(from)));
    return;
  }
  const std::string id = JsonText(Packet->Heads(), "_MSGID");
  TJson message = ParseJson(Packet->Content()->View());
  bool taken = false;
  bool anyRemote = false;
  // Stays empty for a missing id, for content that is no object and for a list without a usable
  // id, so these cases share the refusal below.
  const std::string receivers = id.empty() || !message.is_object() ? std::string() : ReceiverLines(message, anyRemote);
  if (!receivers.empty()) {
    // Taken out only after ReceiverLines has read it, and before the notice is written, so no
    // receiver sees who else was addressed.
    message.erase("MessageReceiverGroup");
    auto notice = TRef<TIMPacket>::Adopt(new TIMPacket(false));
    notice->SetCmd(SysMsgWire::kNotice);
    notice->Heads()["_MSGID"] = id;
    notice->Content()->Write(JsonToAscii(message));
    auto wire = TRef<TSharedMemory>::Adopt(new TSharedMemory());
    // The notice is a complete packet of its own, whose wire bytes become one string inside the
    // outer packet.
    notice->WriteToStream(*wire);

    auto send = TRef<TIMPacket>::Adopt(new TIMPacket(false));
    send->SetCmd("MsgSvrSend");
    send->Heads()["_MSGID"] = id;
    send->Heads()["_MSGSND"] = "";
    send->SetFrom(from);
    // The content is positional: receiver lines, then the notice's bytes, then the flag. The
    // reading side has to take them in this order.
    WriteStreamString(*send->Content(), receivers);
    WriteStreamString(*send->Content(), wire->ToString());
    WriteStreamBool(*send->Content(), false);
    OnMessageSendPacket(send.get());
    // Held here (or already held under that id), or forwarded to other domains' services.
    taken = FMessageHash.count(id) > 0 || anyRemote;
  }
  if (!taken)
    SysLog().LogByTime(fmt::format("TImMessageServer.OnSysMsgSend {} from {}: no receiver, or the message is no object; refused",
                                   SafeLogText(id), SafeLogText(from)));
  auto rsp = TRef<TIMPacket>::Adopt(new TIMPacket(false));
  rsp->SetCmd(SysMsgWire::kSendRsp);
  CopyRequestSession(Packet->Heads(), rsp->Heads());
  rsp->Heads()["_MSGID"] = id;
  // Sent for refusals too, so that the waiting sender learns the outcome without running into its
  // time limit.
  rsp->Heads()["Result"] = taken ? 1 : 0;
  SendPacket(from, rsp.get());
}
