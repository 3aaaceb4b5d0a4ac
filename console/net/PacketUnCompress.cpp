/*
 * Inflates a packet's zipped content on a completion-port worker and posts the outcome to a task
 * box. Success and failure both post one message, so the task gets its packet back either way.
 */
#include "console/net/PacketUnCompress.h"

#include <exception>

#include "console/net/CompletionPortEngine.h"
#include "console/net/NetMessageBox.h"
#include "console/net/NetMessageEngine.h"
#include "console/net/Stream.h"
#include "packet/IMHeads.h"
#include "packet/ZipContent.h"
#include "sys/RefCounted.h"
#include "sys/SharedMemory.h"

namespace corlane {

namespace {
bool Inflate(TIMPacket& P, int64_t MaxSize) {
  std::string zipped;
  // A content stream takes precedence over the memory block; with neither, zipped stays empty.
  if (TSharedMemory* m = P.ContentStream() ? nullptr : P.Content()) {
    zipped.assign(m->View());
  } else if (TStream* s = P.ContentStream()) {
    s->SetPosition(0);
    zipped.resize(static_cast<size_t>(s->Size()));
    zipped.resize(s->Read(zipped.data(), zipped.size()));
  }
  std::string plain;
  // Failure returns before SetContent, leaving the packet's content as received.
  if (!UnzipBytesBounded(zipped, MaxSize, plain)) return false;
  zipped = std::string();
  TSharedMemory* out = NewSharedMemory(plain);
  P.SetContent(out);
  SetContentEncoding(P.Heads(), "");
  return true;
}
}  // namespace

void StartPacketUnCompress(TCompletionPortEngine& Engine, TNetMessageEngine& Messages, TIMPacket* Packet,
                           const std::string& TaskID, int64_t MaxSize) {
  Engine.Post([&Messages, p = TRef<TIMPacket>::Adopt(Packet), TaskID, MaxSize]() mutable {
    bool ok = false;
    try {
      ok = Inflate(*p, MaxSize);
    } catch (const std::exception&) {
      ok = false;  // no memory for it
    }
    // detach hands the task's reference to the message, whose destructor frees it.
    Messages.PostMessage(TaskID, NetMsg::Data, new TPacketUnCompressMessage(p.detach(), ok), false);
  });
}

}  // namespace corlane
