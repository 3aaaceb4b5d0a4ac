// StreamToPacket over any bytes; a packet it accepts must survive being written and read again.
#include <cstdlib>

#include "packet/IMPacket.h"
#include "packet/PacketText.h"
#include "sys/SharedMemory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TSharedMemory* in = NewSharedMemory(std::string_view(reinterpret_cast<const char*>(data), size));
  TIMPacket* p = StreamToPacket(*in);
  in->Release();
  if (!p) return 0;
  TSharedMemory* out = new TSharedMemory();
  p->WriteToStream(*out);
  TIMPacket* q = StreamToPacket(*out);
  if (!q || q->Cmd() != p->Cmd() || q->Content()->View() != p->Content()->View() || q->HeadsAsString() != p->HeadsAsString())
    std::abort();
  p->CompressCheckWhenRead(1 << 20);
  q->Release();
  out->Release();
  p->Release();
  return 0;
}
